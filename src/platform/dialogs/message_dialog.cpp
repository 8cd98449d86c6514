#include "message_dialog.h"

#include "program_title.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace sollumo {

void showErrorBox(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, Title(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void showMessage(const QString& text)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("MessageDialog"));
    dialog.setWindowTitle(Title());
    dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();

    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("Message"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Wrap at half the screen's width, and size the label to the wrapped text
    // so the dialog is no wider than its longest line.
    const QRect textRect = QFontMetrics(label->font())
                               .boundingRect(QRect(0, 0, area.width() / 2, 1 << 20),
                                             Qt::TextWordWrap | Qt::AlignLeft, text);
    label->setFixedSize(textRect.size());

    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    // Enter presses the default button; Escape rejects, which closes the
    // dialog the same way: OK is both the default and the cancel button.
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(&dialog);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(16);
    layout->addWidget(label);
    layout->addLayout(buttons);

    dialog.adjustSize();
    dialog.move(area.center() - dialog.rect().center());
    dialog.exec();
}

} // namespace sollumo
