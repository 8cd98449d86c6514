// The error log of a pipeline lives as long as anything may write to it: a
// streaming thread that posts an error after the pipeline's owner has let go
// of the log still writes into a live one (the sanitized run catches a write
// into a freed one).

#include "backend.h"
#include "gst_handles.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace sollumo::media;

TEST(ErrorLog, AWriterAfterTheOwnerLetGoStillWritesIntoALiveLog)
{
    ensureBackend();
    const gsth::Element pipeline = gsth::sinkFloating(gst_pipeline_new(nullptr));
    GstElement* source = gst_element_factory_make("fakesrc", nullptr);
    ASSERT_TRUE(gst_bin_add(GST_BIN(pipeline.get()), source));

    auto log = std::make_shared<ErrorLog>();
    const std::weak_ptr<ErrorLog> watched = log;
    watchErrors(pipeline.get(), log);
    log.reset(); // the owner is gone, as a lost pipeline's is at once

    ASSERT_FALSE(watched.expired()) << "the log went with its owner while the pipeline can still post";
    std::thread streaming([source] {
        const gsth::Error error(g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "late"));
        gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), error.get(), nullptr));
    });
    streaming.join();
    if (auto live = watched.lock())
        EXPECT_EQ(live->ifOlderThan(std::chrono::milliseconds(0)).size(), 1u);
    else
        ADD_FAILURE() << "the log is gone";
}
