// The editor surface of the binding: the record's flag, and the editor
// requests reaching the hooks only for a plug-in that has an editor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "probe_session.h"

namespace {

using shelltest::ProbeSession;

using kvsthost::kFlagHasEditor;
namespace eff = kvsthost::eff;

TEST(Editor, OnlyAPluginWithAnEditorClaimsOne) {
    struct Row {
        const char* what;
        bool editor;
        unsigned int width, height;
        int32_t flag;
        intptr_t rect, open, close;
        int16_t bounds[4];
    };
    const Row rows[] = {
        {"an editor with a size", true, 300, 40, kFlagHasEditor, 1, 1, 1, {0, 0, 40, 300}},
        {"an editor without one", true, 0, 0, kFlagHasEditor, 0, 1, 1, {}},
        {"a size beyond the record's", true, 70000, 5, kFlagHasEditor, 1, 1, 1, {0, 0, 5, 32767}},
        {"no editor", false, 300, 40, 0, 0, 0, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        probe::Config c;
        c.editor = r.editor;
        c.editorWidth = r.width;
        c.editorHeight = r.height;
        ProbeSession s(c);
        ASSERT_TRUE(s.effect);
        EXPECT_EQ(r.flag, s.effect->flags() & kFlagHasEditor);
        void* rect = nullptr;
        EXPECT_EQ(r.rect, s.effect->dispatch(eff::kEditGetRect, 0, 0, &rect));
        if (r.rect == 1) {
            ASSERT_NE(nullptr, rect);
            int16_t bounds[4];
            std::memcpy(bounds, rect, sizeof bounds);
            EXPECT_EQ(0, std::memcmp(r.bounds, bounds, sizeof bounds));
        } else {
            EXPECT_EQ(nullptr, rect);
        }
        EXPECT_EQ(0, s.effect->dispatch(eff::kEditGetRect, 0, 0, nullptr));
        s.recorder.clear();
        int parent = 0;
        EXPECT_EQ(r.open, s.effect->dispatch(eff::kEditOpen, 0, 0, &parent));
        s.effect->dispatch(eff::kEditIdle);
        EXPECT_EQ(r.close, s.effect->dispatch(eff::kEditClose));
        const std::vector<int32_t> editorHooks = {probe::kEditorOpen, probe::kEditorIdle,
                                                  probe::kEditorClose};
        EXPECT_EQ(r.editor ? editorHooks : std::vector<int32_t>{}, s.recorder.hooks());
        if (r.editor) {
            EXPECT_EQ(static_cast<float>(reinterpret_cast<uintptr_t>(&parent)),
                      s.recorder.of(probe::kEditorOpen).at(0).value);
        }
    }
}

}  // namespace
