#include "style_manager.h"

#include "exceptions.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

// The embedded themes live in a static library; referencing their
// initialiser keeps the linker from dropping them.
static void initEmbeddedThemes()
{
    Q_INIT_RESOURCE(themes);
}

namespace sollumo {
namespace {

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

void showStyleNotFound(const QString& name)
{
    // No theme is active yet: this dialog comes in the native look, centred
    // on the screen (it has no parent).
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                    QStringLiteral("Style '%1' not found").arg(name), QMessageBox::NoButton);
    QPushButton* close = box.addButton(QStringLiteral("&Close"), QMessageBox::RejectRole);
    box.setDefaultButton(close);
    box.setEscapeButton(close);
    box.exec();
}

} // namespace

StyleManager& StyleManager::instance()
{
    static StyleManager embedded = [] {
        initEmbeddedThemes();
        return StyleManager(QStringLiteral(":/styles"));
    }();
    return embedded;
}

StyleManager::StyleManager(QString root) : root_(std::move(root)) {}

void StyleManager::discover()
{
    if (discovered_)
        return;
    discovered_ = true;

    QStringList failed;
    const QDir root(root_);
    const auto folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& folder : folders) {
        auto theme = loadTheme(root.filePath(folder), nullptr);
        if (!theme || find(theme->name)) {
            failed << folder;
            continue;
        }
        registered_.push_back(std::move(*theme));
    }
    // active_ points into registered_, which no longer changes after here.
    if (failed.size() == 1)
        throw ECustomStyleException(QStringLiteral("Unable to load style '%1'").arg(failed.front()));
    if (failed.size() > 1)
        throw ECustomStyleException(QStringLiteral("Unable to load styles: %1").arg(failed.join(u',')));
}

const ThemeData* StyleManager::find(const QString& name) const
{
    for (const ThemeData& theme : registered_)
        if (sameName(theme.name, name))
            return &theme;
    return nullptr;
}

QStringList StyleManager::StyleNames()
{
    discover();
    QStringList names;
    for (const ThemeData& theme : registered_)
        names << theme.name;
    return names;
}

bool StyleManager::TrySetStyle(const QString& name, bool showErrorDialog)
{
    if (active_ && sameName(active_->name, name))
        return true;
    discover();
    const ThemeData* theme = find(name);
    if (!theme) {
        if (showErrorDialog)
            showStyleNotFound(name);
        return false;
    }
    // Style first: setting a style resets the palette to the style's own.
    QApplication::setStyle(QStyleFactory::create(theme->baseStyle));
    QApplication::setPalette(theme->palette);
    // A style sheet otherwise stops a window's font from reaching the
    // controls inside its panels; every control must keep the window's font.
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
    qApp->setStyleSheet(theme->styleSheet);
    active_ = theme;
    return true;
}

} // namespace sollumo
