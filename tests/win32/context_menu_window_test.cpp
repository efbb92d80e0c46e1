// The context menu of a right click on the dialog, chosen with the keyboard.
#include "window_fixture.h"

namespace tollivan::testing {
namespace {

// Waits for the popup menu and presses the given keys in it.
class MenuDriver {
public:
    explicit MenuDriver(std::vector<WPARAM> keys) : presses(std::move(keys)) {
        watcher = std::thread([this] { drive(); });
    }
    ~MenuDriver() { watcher.join(); }
    bool sawMenu() const { return seen; }

private:
    void drive() {
        for (int i = 0; i < 100 && !seen; ++i) {
            HWND menu = FindWindowA("#32768", nullptr);
            if (menu != nullptr && IsWindowVisible(menu)) {
                seen = true;
                for (WPARAM key : presses) {
                    PostMessageA(menu, WM_KEYDOWN, key, 0);
                    PostMessageA(menu, WM_KEYUP, key, 0xC0000000);
                }
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

    std::vector<WPARAM> presses;
    std::atomic<bool> seen{false};
    std::thread watcher;
};

void rightClick(HWND target, int x, int y) {
    POINT screen{x, y};
    ClientToScreen(target, &screen);
    SetCursorPos(screen.x, screen.y);
    SendMessageA(target, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
}

TEST_F(DialogTest, RightClickOpensTheMenuAndItsItemsRunTheirCommands) {
    setText(IDC_IN_ADDRESS, "80010000");
    {
        MenuDriver driver({VK_DOWN, VK_RETURN});  // "Calculate"
        rightClick(window, 5, 5);
        ASSERT_TRUE(driver.sawMenu());
    }
    pump();
    EXPECT_EQ(text(IDC_OUT_ADDRESS), "800");

    {
        // Down to "Clear input": Calculate, Calc && copy, Copy result, Paste to input, Clear input.
        MenuDriver driver({VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
        rightClick(window, 5, 5);
        ASSERT_TRUE(driver.sawMenu());
    }
    pump();
    EXPECT_EQ(text(IDC_IN_ADDRESS), "");
    EXPECT_EQ(text(IDC_OUT_ADDRESS), "800");

    {
        MenuDriver driver({VK_ESCAPE});  // dismissed: no command runs
        setText(IDC_IN_ADDRESS, "G");
        BoxResponder responder(window, {});
        rightClick(window, 5, 5);
        ASSERT_TRUE(driver.sawMenu());
        pump();
        EXPECT_TRUE(responder.seen().empty());
    }
    EXPECT_EQ(text(IDC_IN_ADDRESS), "G");
}

}  // namespace
}  // namespace tollivan::testing
