/*
 * Turns a failure into the text of a modal error box. The failure is rethrown to learn its class,
 * its message and, for an Exception, its raise address. That address is then resolved to a module
 * and an offset, and fatalStartupText puts the parts together.
 */
#include "fatal_error.h"

#include "app_text.h"
#include "exceptions.h"
#include "process_paths.h"

#include <QFileInfo>
#include <QMessageBox>

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace sollumo::app {
namespace {

QString demangled(const std::type_info& type)
{
    int status = 0;
    // The demangler allocates with malloc, so the result must go back through free; if it fails,
    // the raw type name is used.
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

} // namespace

RaiseSite locateRaise(const void* address)
{
    Dl_info info{};
    if (address && dladdr(address, &info) != 0 && info.dli_fname && info.dli_fbase) {
        // The executable's own entry may carry an empty or relative name.
        const QString module = *info.dli_fname ? QString::fromLocal8Bit(info.dli_fname)
                                               : sys::executablePath();
        // Unlike the raw address, the offset does not change with where the module was loaded:
        // 0x7f0000001234 in a module at 0x7f0000000000 gives 0x1234.
        return {QFileInfo(module).fileName(),
                reinterpret_cast<std::uintptr_t>(address) -
                    reinterpret_cast<std::uintptr_t>(info.dli_fbase)};
    }
    return {QFileInfo(sys::executablePath()).fileName(), reinterpret_cast<std::uintptr_t>(address)};
}

QString fatalErrorText(const std::exception_ptr& failure)
{
    QString className = QStringLiteral("Exception");
    QString message;
    // Stays null for failures that are not an Exception; locateRaise then names the executable
    // with offset 0.
    const void* address = nullptr;
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        className = QString::fromLatin1(e.className());
        message = e.message();
        address = e.raiseAddress();
    } catch (const std::exception& e) {
        className = demangled(typeid(e));
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown exception");
    }
    const RaiseSite site = locateRaise(address);
    return fatalStartupText(className, site.moduleName, site.offset, message);
}

void showFatalError(const std::exception_ptr& failure)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                    fatalErrorText(failure), QMessageBox::Ok);
    // Otherwise the box could take markup-like characters in a message for rich text.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace sollumo::app
