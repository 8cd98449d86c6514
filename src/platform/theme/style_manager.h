#pragma once
// The theme engine. Themes are data carried in the program's embedded
// resources: one folder per theme below a root (":/styles" in the program),
// the folder's name being the theme's resource name. Each folder holds a
// theme.json with the theme's own name, its base Qt style, its palette and the
// file name of its style sheet (see theme_data.h for the format).
//
// Discovery runs once per manager, at the first look-up: every theme is read
// and validated and registered under the name stored inside it. Themes that
// cannot be read, are not valid, or repeat a registered name are noted by
// their resource name and reported together by one ECustomStyleException.
//
// Everything here runs on the GUI thread, after QApplication exists.

#include "theme_data.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace sollumo {

class StyleManager {
public:
    // The themes embedded in the program.
    static StyleManager& instance();

    // Themes below another root, a folder or a resource prefix (tests, tools).
    explicit StyleManager(QString root);

    // Makes the theme called `name` (compared without regard to case) the
    // look of the whole application: its base style, palette and style sheet.
    // Returns true on success. An unknown name returns false, after the
    // "Style '%s' not found" dialog when showErrorDialog is set; the look is
    // then left as it was. Throws ECustomStyleException from discovery when an
    // embedded theme cannot be loaded.
    bool TrySetStyle(const QString& name, bool showErrorDialog);

    // The names of the registered themes (runs discovery).
    QStringList StyleNames();

    // The name of the theme this manager applied last, empty before.
    QString ActiveStyleName() const { return active_ ? active_->name : QString(); }

private:
    void discover();
    const ThemeData* find(const QString& name) const;

    QString root_;
    bool discovered_ = false;
    std::vector<ThemeData> registered_;
    const ThemeData* active_ = nullptr;
};

} // namespace sollumo
