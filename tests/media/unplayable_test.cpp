// Inputs that cannot be played fail Open with EMCIDeviceError and a message,
// close the track that was playing, and leave no device open; inputs that
// would block the window fail at once.

#include "audio_fixtures.h"
#include "exceptions.h"
#include "media_player.h"
#include "wait_for.h"

#include <gtest/gtest.h>


#include <chrono>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using sollumo::EMCIDeviceError;
using sollumo::media::MediaPlayer;
using sollumo::media::Mode;
using namespace sollumo::test;

namespace {

std::string makeFifo()
{
    const std::string p = AudioFixtures::shared().path("pipe.mp3");
    ::mkfifo(p.c_str(), 0600);
    return p;
}

std::string makeSocket()
{
    const std::string p = AudioFixtures::shared().path("sock.mp3");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(fd); // the socket file stays
    return p;
}

struct Unplayable {
    const char* name;
    std::function<std::string()> fileName;
    const char* exactMessage; // nullptr: the back end's own text, not a generic one
};

const Unplayable kCases[] = {
    {"MissingFile", [] { return AudioFixtures::shared().path("missing.mp3"); }, nullptr},
    {"TextNamedMp3", [] { return AudioFixtures::shared().write("notes.mp3", "This is not audio at all.\n"); }, nullptr},
    {"EmptyFile", [] { return AudioFixtures::shared().write("empty.mp3", ""); }, nullptr},
    // The demuxer's error is one decodebin drops while it activates the
    // demuxer; only the pipeline's error relay (backend.h) keeps this from
    // waiting out the open's time limit.
    {"TruncatedInHeader",
     [] { return AudioFixtures::shared().truncated(AudioFixtures::shared().make(AudioKind::M4aAac), 0.5, "cut.m4a"); }, nullptr},
    {"HttpText", [] { return std::string("http://127.0.0.1:9/track.mp3"); }, nullptr},
    {"FileUriText", [] { return "file://" + AudioFixtures::shared().make(AudioKind::Wav); }, nullptr},
    {"Folder", [] { return AudioFixtures::shared().dir(); }, "Cannot play a folder"},
    {"EmptyName", [] { return std::string(); }, "Cannot play a folder"},
    {"Fifo", makeFifo, "Cannot play a named pipe"},
    {"Socket", makeSocket, "Cannot play a socket"},
    {"Device", [] { return std::string("/dev/zero"); }, "Cannot play a device"},
};

void PrintTo(const Unplayable& c, std::ostream* os)
{
    *os << c.name;
}

class UnplayableInputs : public ::testing::TestWithParam<Unplayable> {};

TEST_P(UnplayableInputs, FailWithMessageAndLeaveNoDevice)
{
    const auto& c = GetParam();
    MediaPlayer player;
    player.setFileName(AudioFixtures::shared().make(AudioKind::Wav, 3000));
    player.Open();
    player.Play();

    player.setFileName(c.fileName());
    try {
        player.Open();
        FAIL() << "opened";
    } catch (const EMCIDeviceError& e) {
        const QString text = e.message();
        // Failing at once, not by waiting out the open's time limit.
        EXPECT_FALSE(text.startsWith("The file did not become ready")) << text.toStdString();
        if (c.exactMessage) {
            EXPECT_EQ(text.toStdString(), c.exactMessage);
        } else {
            EXPECT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.startsWith("Internal data stream error")) << text.toStdString();
            EXPECT_FALSE(text.contains("failed to post a proper error message")) << text.toStdString();
        }
    }
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(player.Mode(), Mode::NotReady);
    EXPECT_EQ(player.Position(), 0);
    EXPECT_NE(player.Error(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, UnplayableInputs, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A file whose header promises more than it holds plays what it has; at its
// end the length becomes where it really ended.
TEST(CutOffFile, LengthBecomesWhereItEnded)
{
    for (AudioKind kind : {AudioKind::Flac, AudioKind::Wav, AudioKind::Mp3Cbr}) {
        SCOPED_TRACE(std::string(infoOf(kind).name));
        const std::string file = AudioFixtures::shared().truncated(AudioFixtures::shared().make(kind, 2000), 0.5,
                                                      "half_" + std::string(infoOf(kind).name));
        MediaPlayer player;
        player.setFileName(file);
        player.Open();
        player.Play();
        ASSERT_TRUE(waitFor([&] { return player.Mode() == Mode::Stopped; }, std::chrono::seconds(5)));
        EXPECT_EQ(player.Position(), player.Length());
        EXPECT_NEAR(player.Length(), 1000, 150);
        // At the end, Play starts again from the start.
        player.Play();
        EXPECT_EQ(player.Mode(), Mode::Playing);
        EXPECT_LT(player.Position(), 300);
    }
}

// The path is the file system's bytes: a name in a single-byte character set
// that is not valid UTF-8 opens as it is.
TEST(FileNames, NonUtf8BytesAndRelativePaths)
{
    const std::string odd = AudioFixtures::shared().write("\xD2\xF0\xE5\xEA.wav", readAll(AudioFixtures::shared().make(AudioKind::Wav))); // "Трек" in CP1251
    MediaPlayer player;
    player.setFileName(odd);
    EXPECT_NO_THROW(player.Open());
    EXPECT_EQ(player.FileName(), odd);

    char before[4096];
    ASSERT_TRUE(::getcwd(before, sizeof before));
    ASSERT_EQ(::chdir(AudioFixtures::shared().dir().c_str()), 0);
    player.setFileName("\xD2\xF0\xE5\xEA.wav");
    EXPECT_NO_THROW(player.Open());
    ASSERT_EQ(::chdir(before), 0);
    EXPECT_NEAR(player.Length(), 1000, 1);
    // Qt cannot name this file to remove it with the folder.
    ::unlink(odd.c_str());
}

} // namespace
