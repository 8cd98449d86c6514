#include "form1.h"

#include "bmp_reader.h"
#include "guard.h"
#include "window_font.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>

// The compiled-in resources of this library (the note picture); a static
// library needs them pulled in by name.
static void initUiResources() { Q_INIT_RESOURCE(ui_resources); }

TForm1* Form1 = nullptr;

namespace {
constexpr QSize kClientSize(270, 385);
}

TForm1::TForm1()
{
    Form1 = this;
    initUiResources();
    setupUi(this);
    setFont(sollumo::ui::windowFont());
    setBackgroundRole(QPalette::Button);
    // Labels size themselves to their text in the font really used; the
    // designed sizes are those of the designer's own Tahoma face.
    for (QLabel* label : {Label1, Label2, Label3, Label4})
        sollumo::ui::setCaption(label, label->text());

    Playlist = new sollumo::playlist::PlaylistSaver(sollumo::playlist::kPlaylistPath, this);
    Playlist->setObjectName(QStringLiteral("Playlist"));
    TreeModel = new sollumo::ui::PlaylistModel(this);
    TreeView1->setModel(TreeModel);
    TreeDropTarget1 = new sollumo::ui::TreeDropTarget(TreeView1);
    DropWalk1 = new sollumo::adding::DropWalk(this);
    DropWalk1->setObjectName(QStringLiteral("DropWalk1"));
    DropProgress1 = new sollumo::ui::DropProgress(DropWalk1, this);

    // Destroyed with the window, which closes the device and ends playback.
    MediaPlayer1 = new sollumo::media::MediaPlayer(this);
    MediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));
    OpenDialog1 = std::make_unique<sollumo::OpenDialog>(this);

    Timer2 = new sollumo::playback::DisplayTick(ProgressBar1, MediaPlayer1, this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setEnabled(false);
    Timer2->setInterval(1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(N1);
    PopupMenu1->addAction(N2);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N3"));
    PopupMenu1->addAction(N4);
    PopupMenu1->addAction(N5);
    PopupMenu1->addAction(N6);
    PopupMenu1->addAction(N7);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N8"));
    PopupMenu1->addAction(N9);
    // The menu opens with the right mouse button on any of the panels (and
    // the controls on them, whose requests reach their panel).
    for (QFrame* panel : {Panel1, Panel2, Panel3})
        panel->setContextMenuPolicy(Qt::CustomContextMenu);

    // The tree stays the first control to take the focus, and the bar (a tab
    // stop, for seeking by keys) comes after it. The focus chain follows the
    // order in which widgets join the window, and QWidget::setTabOrder leaves
    // it as it is here (the tree's scroll area children stand in its way), so
    // the bar joins again, at the end.
    const QRect barPlace = ProgressBar1->geometry();
    ProgressBar1->setParent(nullptr);
    ProgressBar1->setParent(Panel1);
    ProgressBar1->setGeometry(barPlace);
    ProgressBar1->show();

    applyFrame();
    bindEvents();
    bindMediaControls();
    sollumo::runGuarded([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

// A frame the user cannot resize by dragging, which can still be maximised:
// the size is fixed in the normal state and free while maximised, when the
// panels widen and the tree takes the room.
void TForm1::applyFrame()
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(kClientSize);
    }
}

void TForm1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange)
        applyFrame();
    QWidget::changeEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Saves asked for before are on disk before the window goes; a failure
    // among them is still shown.
    Playlist->finish();
    QWidget::closeEvent(event);
}

void TForm1::FormCreate()
{
    using namespace sollumo;
    SpeedButton1->setGlyph(graphics::loadBitmapFile(QString::fromLatin1(ui::kPlayGlyph)));
    SpeedButton2->setGlyph(graphics::loadBitmapFile(QString::fromLatin1(ui::kPauseGlyph)));
    SpeedButton3->setGlyph(graphics::loadBitmapFile(QString::fromLatin1(ui::kStopGlyph)));
    {
        ui::PlaylistModel::ResetScope reset(*TreeModel);
        Playlist->load(TreeModel->tree());
    }
    SpeedButton7->setGlyph(graphics::loadBitmapFile(QString::fromLatin1(ui::kAddGlyph)));
    SpeedButton6->setGlyph(graphics::loadBitmapFile(QString::fromLatin1(ui::kDeleteGlyph)));
    ui::showTrackCount(Label2, TreeModel->tree().count());
}

void TForm1::N9Click() { close(); }

namespace sollumo::ui {

void setCaption(QLabel* label, const QString& text)
{
    label->setText(text);
    label->ensurePolished();
    label->resize(label->sizeHint());
}

void showTrackCount(QLabel* label, std::size_t count)
{
    setCaption(label, QStringLiteral("Количество треков: ") + QString::number(count));
}

} // namespace sollumo::ui
