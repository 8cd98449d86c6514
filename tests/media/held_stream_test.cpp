// A streaming thread that outlives its pipeline and the process: an Open
// that runs out of its limit while the file's chain is still being plugged
// gives the pipeline up and leaves its streaming thread behind, and the
// process may end while that thread still works. Whatever the thread then
// reaches of the player (the hooks that see every element plugged, the table
// of refused elements they read) must still stand, also once the process's
// static objects are gone.
//
// The file is typed by a finder of this test's own as a format that only a
// parser of this test's own takes. Making that parser holds the streaming
// thread that plugs it until the thread is let go; then the parser is added
// to the pipeline (which the player's hooks see) and set up. The thread is
// let go by a handler that runs at the very end of the process's exit
// (registered before any static object of the program was made, so run after
// the last of them is destroyed), and that handler waits for the parser to be
// set up before the exit goes on. A hook that reads a destroyed object fails
// the run under AddressSanitizer.

#include "audio_fixtures.h"
#include "backend.h"
#include "exceptions.h"
#include "media_player.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

using sollumo::media::MediaPlayer;
using namespace sollumo::test;

namespace {

// Only trivially destructible state here: it is read after every static
// object with a destructor is gone.
constexpr char kMagic[] = "SOLLUMO-HELD-STREAM";
constexpr const char* kHeldFormat = "audio/x-sollumo-held";
constexpr const char* kHeldParser = "sollumoheldparse";
// How long the exit waits for the let-go thread to set the parser up.
constexpr int kSetUpLimitMs = 30000;

std::atomic<bool> held{false};    // a parser being made holds its thread
std::atomic<bool> letGo{false};   // the held thread may go on
std::atomic<bool> setUp{false};   // the parser was brought to READY

void findHeldFormat(GstTypeFind* find, gpointer)
{
    const guint8* data = gst_type_find_peek(find, 0, sizeof(kMagic) - 1);
    if (!data || std::memcmp(data, kMagic, sizeof(kMagic) - 1) != 0)
        return;
    GstCaps* caps = gst_caps_new_empty_simple(kHeldFormat);
    gst_type_find_suggest(find, GST_TYPE_FIND_MAXIMUM, caps);
    gst_caps_unref(caps);
}

// Made by the thread that plugs the chain, between choosing the parser and
// adding it to the pipeline: that thread is held here.
void holdTheThread(GTypeInstance* instance, gpointer klass)
{
    held = true;
    while (!letGo)
        g_usleep(1000);
    GstPadTemplate* sink = gst_element_class_get_pad_template(GST_ELEMENT_CLASS(klass), "sink");
    gst_element_add_pad(GST_ELEMENT(instance), gst_pad_new_from_template(sink, "sink"));
}

GstElementClass* parentClass = nullptr;

GstStateChangeReturn changeParserState(GstElement* element, GstStateChange change)
{
    if (change == GST_STATE_CHANGE_NULL_TO_READY)
        setUp = true;
    return parentClass->change_state(element, change);
}

void parserClassInit(gpointer klass, gpointer)
{
    parentClass = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
    auto* element = static_cast<GstElementClass*>(klass);
    gst_element_class_set_static_metadata(element, "Held parser", "Codec/Parser/Audio",
                                          "Takes the format of the held file", "Sollumo tests");
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, gst_caps_from_string(kHeldFormat)));
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, gst_caps_from_string("audio/x-raw")));
    element->change_state = changeParserState;
}

void registerHeldFormat()
{
    sollumo::media::ensureBackend();
    GstCaps* caps = gst_caps_new_empty_simple(kHeldFormat);
    ASSERT_TRUE(gst_type_find_register(nullptr, "sollumo-held", GST_RANK_PRIMARY + 100, findHeldFormat, nullptr,
                                       caps, nullptr, nullptr));
    gst_caps_unref(caps);
    const GType type = g_type_register_static_simple(GST_TYPE_ELEMENT, "SollumoHeldParse", sizeof(GstElementClass),
                                                     parserClassInit, sizeof(GstElement), holdTheThread, GTypeFlags(0));
    ASSERT_TRUE(gst_element_register(nullptr, kHeldParser, GST_RANK_PRIMARY + 100, type));
}

// The last step of the exit: lets the held thread go on, and waits until
// it has set the parser up (or the limit has passed).
void letTheHeldThreadGo()
{
    if (!held)
        return;
    letGo = true;
    for (int waited = 0; !setUp && waited < kSetUpLimitMs; ++waited)
        g_usleep(1000);
}

// Before any static object of the program is made (a constructor of the
// lowest priority a program may use), so that its handler runs after the
// last of them has been destroyed.
__attribute__((constructor(101))) void registerExitHandler()
{
    std::atexit(letTheHeldThreadGo);
}

TEST(HeldStreamDeathTest, ThreadLetGoAfterTheExitFindsWhatItUses)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            registerHeldFormat();
            const std::string bytes = std::string(kMagic) + std::string(64 * 1024, '\x5a');
            {
                MediaPlayer player;
                player.setFileName(AudioFixtures::shared().write("held.bin", bytes));
                try {
                    player.Open();
                } catch (const sollumo::EMCIDeviceError&) {
                }
            }
            std::exit(held ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
