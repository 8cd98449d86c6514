#include "exceptions.h"
#include "locale_codec.h"
#include "playlist_format.h"
#include "playlist_saver.h"
#include "playlist_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sollumo::playlist {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::build;
using testing::dump;
using testing::LocaleScope;
using testing::readBytes;
using testing::ScratchDir;

const fs::path kFolder = "Resource/Playlist";
const fs::path kFile = kFolder / "Playlist.txt";
const std::string kBom = "\xEF\xBB\xBF";

// Holds each save at its start until the test lets it go, and records the
// tree each one wrote (as it was when the save went on, after the hold; a
// large one by its count).
class Gate {
public:
    PlaylistSaver::Write write()
    {
        return [this](PlaylistFile& file, const PlaylistTree& tree) {
            {
                std::unique_lock lock(mutex_);
                ++arrived_;
                changed_.notify_all();
                changed_.wait(lock, [&] { return allowed_ >= arrived_; });
            }
            const std::string written = tree.count() < 100 ? dump(tree) : std::to_string(tree.count()) + " nodes";
            {
                const std::lock_guard lock(mutex_);
                written_.push_back(written);
            }
            file.save(tree);
        };
    }
    // Waits until count saves have begun.
    bool arrived(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return arrived_ >= count; });
    }
    void allow(int count)
    {
        const std::lock_guard lock(mutex_);
        allowed_ = count;
        changed_.notify_all();
    }
    std::vector<std::string> written()
    {
        const std::lock_guard lock(mutex_);
        return written_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    int allowed_ = 0;
    std::vector<std::string> written_;
};

// Processes events until condition holds, at most 10 s.
bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Collects what the saver reports, in order: "failed: <class>: <message>" or
// "told: <notice>".
struct Reports {
    explicit Reports(PlaylistSaver& saver)
    {
        QObject::connect(&saver, &PlaylistSaver::failed, [this](const std::exception_ptr& failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const Exception& e) {
                seen.push_back(std::string("failed: ") + e.className() + ": " + e.message().toStdString());
            }
        });
        QObject::connect(&saver, &PlaylistSaver::told,
                         [this](const QString& notice) { seen.push_back("told: " + notice.toStdString()); });
    }
    std::vector<std::string> seen;
};

class PlaylistSaverOnDisk : public ::testing::Test {
protected:
    LocaleScope locale{testing::kUtf8Locale};
    ScratchDir dir;
};

// Saves land in the order asked for; a save not yet begun gives way to a
// newer one, a save under way never does; each writes the tree as it stood
// when it was asked for, whatever the tree does meanwhile.
TEST_F(PlaylistSaverOnDisk, SavesLandInOrderAndAWaitingOneGivesWayToTheNewest)
{
    fs::create_directories(kFolder);
    Gate gate;
    PlaylistSaver saver;
    saver.setWrite(gate.write());
    PlaylistTree tree;
    build(tree, "0:A\n");

    saver.save(tree);
    ASSERT_TRUE(gate.arrived(1));
    tree.append(kNoNode, "B");
    saver.save(tree);
    tree.append(kNoNode, "C");
    saver.save(tree); // takes the place of the save with B
    tree.append(kNoNode, "D"); // asked for by no save

    gate.allow(1);
    ASSERT_TRUE(gate.arrived(2)); // the first is done, the newest has begun
    EXPECT_EQ(readBytes(kFile), kBom + "A\r\n");
    gate.allow(2);
    saver.finish();
    EXPECT_EQ(gate.written(), (std::vector<std::string>{"0:A\n", "0:A\n0:B\n0:C\n"}));
    EXPECT_EQ(readBytes(kFile), kBom + "A\r\nB\r\nC\r\n");
}

// The size users have: a million entries written as they stood, while the
// tree loses a thousand and a text changes during the write.
TEST_F(PlaylistSaverOnDisk, AMillionEntriesAreWrittenAsTheyStoodWhileTheTreeChanges)
{
    constexpr std::size_t kEntries = 1000000;
    fs::create_directories(kFolder);
    PlaylistTree tree;
    for (std::size_t i = 0; i < kEntries; ++i)
        tree.append(kNoNode, text::ProgramTextView::adopt("/music/album " + std::to_string(i) + "/track.flac"));
    text::LocaleCodec codec;
    const std::string asked = encodePlaylist(tree, codec);

    Gate gate;
    PlaylistSaver saver;
    saver.setWrite(gate.write());
    saver.save(tree);
    ASSERT_TRUE(gate.arrived(1));
    while (tree.count() > kEntries - 1000)
        tree.remove(tree.child(kNoNode, static_cast<int>(tree.count()) - 1));
    tree.setText(tree.child(kNoNode, 0), "changed");
    gate.allow(1);
    saver.finish();
    EXPECT_EQ(gate.written(), std::vector<std::string>{"1000000 nodes"});
    EXPECT_EQ(readBytes(kFile), asked);

    saver.save(tree);
    gate.allow(2);
    saver.finish();
    EXPECT_EQ(readBytes(kFile), encodePlaylist(tree, codec));
}

// A failure comes back as soon as it is known, through the event loop, with
// the exception and text a save on the spot throws; finish() reports what is
// left before it returns.
TEST_F(PlaylistSaverOnDisk, FailuresComeBackWithTheTextsOfASaveOnTheSpot)
{
    PlaylistTree tree;
    build(tree, "0:A\n");
    std::string onTheSpot;
    try {
        PlaylistFile().save(tree);
    } catch (const EFCreateError& e) {
        onTheSpot = "failed: EFCreateError: " + e.message().toStdString();
    }
    ASSERT_EQ(onTheSpot, "failed: EFCreateError: Cannot create file \"" + (fs::current_path() / kFile).string()
                             + "\". No such file or directory");

    PlaylistSaver saver;
    Reports reports(saver);
    saver.save(tree);
    EXPECT_TRUE(waitFor([&] { return reports.seen.size() == 1; }));
    EXPECT_EQ(reports.seen, std::vector<std::string>{onTheSpot});

    saver.save(tree);
    saver.finish(); // no event loop: reported before finish returns
    EXPECT_EQ(reports.seen, (std::vector<std::string>{onTheSpot, onTheSpot}));

    fs::create_directories(kFolder);
    saver.save(tree);
    saver.finish();
    EXPECT_EQ(reports.seen.size(), 2u);
    EXPECT_EQ(readBytes(kFile), kBom + "A\r\n");
}

// finish() and the destructor both wait for the save under way and the one
// waiting: what was asked for is on disk when they return.
TEST_F(PlaylistSaverOnDisk, FinishAndTheDestructorWaitForEverySaveAskedFor)
{
    fs::create_directories(kFolder);
    for (const bool destroy : {false, true}) {
        Gate gate;
        PlaylistTree tree;
        auto saver = std::make_unique<PlaylistSaver>();
        saver->setWrite(gate.write());
        build(tree, destroy ? "0:under way\n" : "0:U\n");
        saver->save(tree);
        ASSERT_TRUE(gate.arrived(1));
        tree.append(kNoNode, "waiting");
        saver->save(tree);
        std::thread later([&] {
            std::this_thread::sleep_for(300ms);
            gate.allow(2);
        });
        if (destroy)
            saver.reset();
        else
            saver->finish();
        EXPECT_EQ(gate.written().size(), 2u) << destroy;
        EXPECT_EQ(readBytes(kFile), kBom + (destroy ? "under way" : "U") + "\r\nwaiting\r\n") << destroy;
        later.join();
    }
}

} // namespace
} // namespace sollumo::playlist

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int qtArgc = 1;
    char name[] = "playlist_saver_tests";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    return RUN_ALL_TESTS();
}
