#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace qv::test {

// A plain X window for desktop tests, drawn by its own thread on its own connection: it repaints on
// Expose (so it survives being covered or redirected) and can animate. Colours are 0xRRGGBB.
class TestWindow {
public:
    struct Options {
        int x = 0, y = 0, width = 320, height = 240;
        // Placed exactly where asked and left alone by the window manager (a region test needs
        // exact screen positions); false gives a normal managed window.
        bool overrideRedirect = true;
        std::string title = "qv-test-window";
    };
    explicit TestWindow(const Options& options);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    uint32_t id() const { return m_window; }
    // Top-left, top-right, bottom-left, bottom-right.
    void showQuadrants(std::array<uint32_t, 4> colours);
    void showColour(uint32_t colour);
    // Moving bars over the whole window, redrawn `fps` times a second, until another show call.
    void animate(double fps);
    // Returns once everything asked so far is drawn and the window is mapped.
    void sync();
    void moveResize(int x, int y, int width, int height);
    // Names the window's application for the window manager and other clients (WM_CLASS).
    void setClass(const std::string& instance, const std::string& className);
    // Position of the window's top-left corner on the root window (after the window manager placed it).
    std::array<int, 2> rootPosition();

private:
    void run();
    void paintLocked();

    struct Impl;
    Impl* m_impl;
    uint32_t m_window = 0;
};

} // namespace qv::test
