// The player never opens a network connection: not for URL-like file names,
// and not for local files that are streaming playlists pointing at a server.
// A listener on the loopback address stands in for that server.

#include "audio_fixtures.h"
#include "backend.h"
#include "exceptions.h"
#include "media_player.h"
#include "wait_for.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using sollumo::EMCIDeviceError;
using sollumo::media::MediaPlayer;
using namespace sollumo::test;
using namespace std::chrono_literals;

namespace {

// A TCP socket that listens but accepts nothing: the kernel completes an incoming connection by
// itself and keeps it queued, so one contact stays visible through contacted() from then on. The
// object owns its descriptor, hence it is passed by reference.
class Listener {
public:
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // The port is left at zero, so bind picks a free one and getsockname reads it back; runs
        // side by side then do not compete for a fixed port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // A constructor cannot use the ASSERT macros, which return from the function, so failures
        // here are recorded without ending the test.
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len), 0);
        EXPECT_EQ(::listen(fd_, 16), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    std::string url(const char* path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // A connection is waiting to be accepted.
    bool contacted() const
    {
        // A timeout of 0 makes poll return at once, which lets waitFor call this repeatedly; a
        // listening socket turns readable when a connection is queued.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A complete on-demand playlist of two 10 second segments, both on the listener, so anything that
// follows it has a reason to connect straight away.
std::string hlsPlaylist(const Listener& l)
{
    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
           "#EXTINF:10.0,\n" + l.url("/segment0.ts") + "\n#EXTINF:10.0,\n" + l.url("/segment1.ts")
         + "\n#EXT-X-ENDLIST\n";
}

std::string dashManifest(const Listener& l)
{
    return "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
           "mediaPresentationDuration=\"PT10S\" minBufferTime=\"PT1S\" "
           "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period><AdaptationSet mimeType=\"audio/mp4\">"
           "<Representation id=\"a\" bandwidth=\"64000\" codecs=\"mp4a.40.2\"><BaseURL>"
         + l.url("/audio.mp4") + "</BaseURL><SegmentBase indexRange=\"0-100\"/></Representation>"
           "</AdaptationSet></Period></MPD>\n";
}

std::string sessionDescription(const Listener& l)
{
    return "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio "
         + std::to_string(l.port()) + " RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
}

// Opens each name; every one must fail, and nobody may knock on the listener.
void expectNoContact(const Listener& l, const std::vector<std::string>& names)
{
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        MediaPlayer player;
        player.setFileName(n);
        EXPECT_THROW(player.Open(), EMCIDeviceError);
        EXPECT_FALSE(player.isOpen());
        // A pass waits out the full 200 ms, in case a connection is started from another thread
        // after Open has failed. Since a contact stays queued, the names after the one that
        // connected fail here too.
        EXPECT_FALSE(waitFor([&] { return l.contacted(); }, 200ms));
    }
}

// The texts hold the listener's port, so they are written anew for each listener. The HLS text
// comes under two extensions, one that hides its kind and one that states it.
std::vector<std::string> playlistFiles(const Listener& l)
{
    return {
        AudioFixtures::shared().write("hls.mp3", hlsPlaylist(l)),
        AudioFixtures::shared().write("hls.m3u8", hlsPlaylist(l)),
        AudioFixtures::shared().write("dash.mp3", dashManifest(l)),
        AudioFixtures::shared().write("session.mp3", sessionDescription(l)),
    };
}

TEST(NoNetwork, UrlTextsAndDisguisedPlaylistsNeverConnect)
{
    Listener l;
    std::vector<std::string> names = playlistFiles(l);
    names.push_back(l.url("/track.mp3"));
    // A client opens TCP before it starts TLS, so the listener would notice this one too.
    names.push_back("https://127.0.0.1:" + std::to_string(l.port()) + "/track.mp3");
    names.push_back("rtsp://127.0.0.1:" + std::to_string(l.port()) + "/track");
    names.push_back("127.0.0.1:" + std::to_string(l.port()));
    expectNoContact(l, names);

    // The listener does notice a connection.
    const int c = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(l.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This must come after the names: the connection stays queued and would make each of them look
    // like a contact. It succeeds without an accept.
    ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_TRUE(waitFor([&] { return l.contacted(); }, 1s));
    ::close(c);
}

// Even with the streaming demuxers ranked for autoplugging again, the
// player's own hooks keep them out.
TEST(NoNetwork, HooksRefuseStreamingDemuxersWhateverTheirRank)
{
    sollumo::media::ensureBackend();
    const char* demuxers[] = {"hlsdemux", "hlsdemux2", "dashdemux", "dashdemux2", "sdpdemux"};
    for (const char* name : demuxers) {
        if (GstPluginFeature* f = gst_registry_lookup_feature(gst_registry_get(), name)) {
            EXPECT_TRUE(sollumo::media::isForbiddenFactory(GST_ELEMENT_FACTORY(f))) << name;
            // Autoplugging tries higher ranks first, so with 256 + 10 = 266 these come ahead of
            // elements of primary rank.
            gst_plugin_feature_set_rank(f, GST_RANK_PRIMARY + 10);
            gst_object_unref(f);
        }
    }
    Listener l;
    expectNoContact(l, playlistFiles(l));
    // The registry belongs to the process, so the raised ranks would reach later tests; rank NONE
    // keeps the demuxers out of autoplugging.
    for (const char* name : demuxers) {
        if (GstPluginFeature* f = gst_registry_lookup_feature(gst_registry_get(), name)) {
            gst_plugin_feature_set_rank(f, GST_RANK_NONE);
            gst_object_unref(f);
        }
    }
}

TEST(NoNetwork, OnlyNetworkElementsAreForbidden)
{
    sollumo::media::ensureBackend();
    // The false rows matter as much as the true ones: a check that refused everything would also
    // keep local files from playing.
    const std::pair<const char*, bool> cases[] = {
        {"souphttpsrc", true}, {"curlhttpsrc", true}, {"rtspsrc", true}, {"udpsrc", true},
        {"giosrc", true},      {"hlsdemux", true},    {"mssdemux", true},
        {"filesrc", false},    {"mpegaudioparse", false}, {"qtdemux", false}, {"oggdemux", false},
    };
    for (const auto& [name, forbidden] : cases) {
        GstPluginFeature* f = gst_registry_lookup_feature(gst_registry_get(), name);
        if (!f)
            continue; // not installed here
        EXPECT_EQ(sollumo::media::isForbiddenFactory(GST_ELEMENT_FACTORY(f)), forbidden) << name;
        gst_object_unref(f);
    }
}

} // namespace
