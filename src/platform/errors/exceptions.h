#pragma once
// The program's failures. Code below the window throws these; one guard around
// every handler and timer tick (guard.h) hands what escapes to the application
// object, which shows the error box. Each class carries its exact message text.
//
// className() is the name shown by the fatal start-up box ("Exception %s in
// module ..."); raiseAddress() is the return address of the constructor's
// caller, so the box can name where the failure was raised as an offset from
// the module's load address.

#include <QString>

#include <exception>
#include <memory>

namespace sollumo {

class Exception : public std::exception {
public:
    explicit Exception(QString message);
    Exception(QString message, std::shared_ptr<const Exception> inner);

    const QString& message() const noexcept { return message_; }
    // The failure that caused this one, if any.
    const Exception* inner() const noexcept { return inner_.get(); }
    // The message of the innermost inner failure when that one is not empty,
    // else this one's: what the error box shows.
    QString displayMessage() const;

    virtual const char* className() const noexcept { return "Exception"; }
    const void* raiseAddress() const noexcept { return raiseAddress_; }

    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::shared_ptr<const Exception> inner_;
    const void* raiseAddress_;
    std::string what_;
};

// Name and Base name a class and its base, which cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define SOLLUMO_EXCEPTION(Name, Base)                                          \
    class Name : public Base {                                                 \
    public:                                                                    \
        using Base::Base;                                                      \
        const char* className() const noexcept override { return #Name; }      \
    };
// NOLINTEND(bugprone-macro-parentheses)

// Silent failure: the application drops it without a box.
SOLLUMO_EXCEPTION(EAbort, Exception)
// Stream and file failures.
SOLLUMO_EXCEPTION(EStreamError, Exception)
SOLLUMO_EXCEPTION(EFileStreamError, EStreamError)
SOLLUMO_EXCEPTION(EFOpenError, EFileStreamError)   // "Cannot open file "%s". %s"
SOLLUMO_EXCEPTION(EFCreateError, EFileStreamError) // "Cannot create file "%s". %s"
SOLLUMO_EXCEPTION(EReadError, EStreamError)        // "Stream read error"
SOLLUMO_EXCEPTION(EWriteError, EStreamError)
// Pictures.
SOLLUMO_EXCEPTION(EInvalidGraphic, Exception)      // "Bitmap image is not valid"
// The tree control.
SOLLUMO_EXCEPTION(ETreeViewError, Exception)       // "Invalid level (%d) for item "%s""
// The media device.
SOLLUMO_EXCEPTION(EMCIDeviceError, Exception)      // back end text, "No MCI device open"
// The theme engine.
SOLLUMO_EXCEPTION(ECustomStyleException, Exception)
// Timers and other system resources.
SOLLUMO_EXCEPTION(EOutOfResources, Exception)      // "Not enough timers available"
// One player per playlist: the player holding the playlist does not answer.
SOLLUMO_EXCEPTION(EPlayerNotAnswering, Exception)

#undef SOLLUMO_EXCEPTION

// "Cannot open file "%s". %s" and friends take the system's text for an errno
// value with trailing blanks, control characters and full stops removed.
QString systemErrorText(int errnoValue);
QString trimSystemText(QString text);

} // namespace sollumo
