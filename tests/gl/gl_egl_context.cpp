#include "gl/EglContext.h"
#include "gl/GlContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <thread>

namespace qv {

TEST(EglContext, MakesCurrentContextsOfBothApisWithoutADisplayServer) {
    for (GlApi api : {GlApi::openGL, GlApi::openGLES}) {
        SCOPED_TRACE(api == GlApi::openGL ? "OpenGL" : "OpenGL ES");
        auto context = EglContext::create(api);
        ASSERT_TRUE(context);
        EXPECT_EQ(context->api(), api);
        ASSERT_TRUE(CurrentGlContext::exists());
        EXPECT_EQ(CurrentGlContext::api(), api);
        EXPECT_TRUE(CurrentGlContext::isSupported()) << CurrentGlContext::description();
        EXPECT_EQ(CurrentGlContext::glslHeader().rfind(
                      api == GlApi::openGL ? "#version 330 core" : "#version 300 es", 0),
                  0u);
        context->release();
        EXPECT_FALSE(CurrentGlContext::exists());
        context->makeCurrent();
        EXPECT_TRUE(CurrentGlContext::exists());
    }
    // The last context was destroyed while current: nothing stays current.
    EXPECT_FALSE(CurrentGlContext::exists());
}

TEST(EglContext, ContextsOnSeveralThreadsAreIndependent) {
    auto main = EglContext::create();
    bool workerHadContext = false;
    bool workerSawNoneFirst = false;
    std::thread worker([&] {
        workerSawNoneFirst = !CurrentGlContext::exists();
        auto own = EglContext::create();
        GLuint texture = 0;
        glGenTextures(1, &texture);
        workerHadContext = CurrentGlContext::exists() && texture != 0;
    });
    worker.join();
    EXPECT_TRUE(workerSawNoneFirst);
    EXPECT_TRUE(workerHadContext);
    EXPECT_TRUE(CurrentGlContext::exists());

    // A context moves to another thread once released here.
    main->release();
    bool moved = false;
    std::thread taker([&] {
        main->makeCurrent();
        moved = CurrentGlContext::exists();
        main->release();
    });
    taker.join();
    EXPECT_TRUE(moved);
}

} // namespace qv
