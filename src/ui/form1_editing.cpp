// Playlist editing handlers: adding and deleting tracks. Not yet built: they
// do nothing.

#include "form1.h"

void TForm1::SpeedButton6Click() {}
void TForm1::SpeedButton7Click() {}
