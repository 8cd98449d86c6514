// Playback handlers: opening the selected track, the transport buttons and
// the display timer. Not yet built: they do nothing.

#include "form1.h"

void TForm1::SpeedButton1Click() {}
void TForm1::SpeedButton2Click() {}
void TForm1::SpeedButton3Click() {}
void TForm1::TreeView1Change() {}
void TForm1::Timer2Timer() {}
