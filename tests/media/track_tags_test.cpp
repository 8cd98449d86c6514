// The tags a file declares reach the device while it opens: title, artists,
// album, track number and the embedded picture, as each format's own tag
// writer stored them. Nothing carries over from one file to the next.

#include "audio_fixtures.h"
#include "media_player.h"
#include "tagged_audio.h"

#include <gtest/gtest.h>

using sollumo::media::MediaPlayer;
using sollumo::media::TrackTags;
using namespace sollumo::test;

namespace {

const std::string& picture()
{
    static const std::string png = pngPicture(0);
    return png;
}

const QStringList kTwoArtists{QStringLiteral("Анна"), QStringLiteral("Bo")};

FixtureTags fullTags()
{
    // Non-ASCII text, two artists and a track number above 9: each would
    // show a lossy conversion, a single-value read or a one-digit parse.
    return {.title = "Kaffee für Zwei",
            .artists = {"Анна", "Bo"},
            .album = "Café 10",
            .trackNumber = 12,
            .pictures = {{picture(), true}}};
}

TrackTags openTags(MediaPlayer& player, const std::string& file)
{
    player.setFileName(file);
    player.Open();
    return player.Tags();
}

struct FormatCase {
    TaggedFormat format;
    const char* name;
    QStringList artists; // as the format stores the two artists written
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class TaggedFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TaggedFormats, OpenReadsTitleArtistsAlbumTrackAndCover)
{
    ASSERT_FALSE(picture().empty());
    const std::string file = makeTagged(AudioFixtures::shared(), GetParam().format, GetParam().name, fullTags());
    ASSERT_FALSE(file.empty());
    MediaPlayer player;
    const TrackTags tags = openTags(player, file);
    EXPECT_EQ(tags.title, QStringLiteral("Kaffee für Zwei"));
    EXPECT_EQ(tags.artists, GetParam().artists);
    EXPECT_EQ(tags.album, QStringLiteral("Café 10"));
    EXPECT_EQ(tags.trackNumber, 12);
    EXPECT_EQ(tags.coverArtType, QStringLiteral("image/png"));
    EXPECT_EQ(tags.coverArt, QByteArray::fromStdString(picture()));
}

INSTANTIATE_TEST_SUITE_P(All, TaggedFormats,
                         ::testing::Values(FormatCase{TaggedFormat::Mp3, "tagged.mp3", kTwoArtists},
                                           FormatCase{TaggedFormat::Flac, "tagged.flac", kTwoArtists},
                                           FormatCase{TaggedFormat::OggVorbis, "tagged.ogg", kTwoArtists},
                                           // MP4 has one artist field: the writer joins them.
                                           FormatCase{TaggedFormat::M4a, "tagged.m4a", {QStringLiteral("Анна, Bo")}}),
                         [](const auto& param) {
                             std::string n = param.param.name;
                             return n.substr(n.find('.') + 1);
                         });

TEST(TrackTags, FrontCoverIsPreferredToAnEarlierPicture)
{
    const std::string back = pngPicture(1);
    ASSERT_NE(back, picture());
    FixtureTags tags{.title = "Two pictures", .pictures = {{back, false}, {picture(), true}}};
    const std::string file = makeTagged(AudioFixtures::shared(), TaggedFormat::Mp3, "two_pictures.mp3", tags);
    ASSERT_FALSE(file.empty());
    MediaPlayer player;
    EXPECT_EQ(openTags(player, file).coverArt, QByteArray::fromStdString(picture()));
}

TEST(TrackTags, NothingCarriesOverToAnUntaggedFile)
{
    const std::string tagged = makeTagged(AudioFixtures::shared(), TaggedFormat::Flac, "carry.flac", fullTags());
    ASSERT_FALSE(tagged.empty());
    MediaPlayer player;
    ASSERT_FALSE(openTags(player, tagged).title.isEmpty());

    // The same playbin opens the next file: its tags are the new file's only.
    const TrackTags plain = openTags(player, AudioFixtures::shared().make(AudioKind::Flac, 1000));
    EXPECT_TRUE(plain.title.isEmpty());
    EXPECT_TRUE(plain.artists.isEmpty());
    EXPECT_TRUE(plain.album.isEmpty());
    EXPECT_EQ(plain.trackNumber, 0);
    EXPECT_TRUE(plain.coverArt.isEmpty());

    // A failed open leaves no tags either.
    player.setFileName(tagged);
    player.Open();
    player.setFileName(AudioFixtures::shared().write("not_audio.mp3", std::string(4096, 'x')));
    EXPECT_ANY_THROW(player.Open());
    EXPECT_TRUE(player.Tags().title.isEmpty());
    EXPECT_TRUE(player.Tags().coverArt.isEmpty());
}

} // namespace
