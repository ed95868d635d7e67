// Another program's window as a busy desktop moves it: window_mover MOVES MAP_EVERY INTERVAL_US moves a
// window of its own MOVES times across the screen, the Nth move N x INTERVAL_US microseconds after the
// start (a move that falls behind is made at once: the rate holds however long each move and each wait
// take), unmapping and mapping it again after every MAP_EVERY moves (0: never), on the display DISPLAY
// names; then prints the moves it made a second. The comparison script times the program it runs
// beside, not this one.
#include <xcb/xcb.h>

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_mover MOVES MAP_EVERY INTERVAL_US\n");
        return 2;
    }
    const long moves = std::atol(argv[1]), mapEvery = std::atol(argv[2]), interval = std::atol(argv[3]);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "window_mover: no X display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 120, 90, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    // Never given the keyboard (no input, shown without a user's action), so that a manager does not
    // take it from GBX's window at each map, which would cost GBX a redraw whatever it listens to.
    const uint32_t hints[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};  // InputHint: no input
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    const char name[] = "_NET_WM_USER_TIME";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(sizeof name - 1), name), nullptr);
    if (atom != nullptr) {
        const uint32_t never = 0;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &never);
        std::free(atom);
    }
    xcb_map_window(c, window);
    // Below the top 600 rows and clear of the far corner: where the script keeps GBX's window and the pointer.
    const int span = screen->width_in_pixels > 300 ? screen->width_in_pixels - 300 : 1;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const auto nanoseconds = [&start](const timespec& t) {
        return (int64_t(t.tv_sec) - start.tv_sec) * 1000000000 + (t.tv_nsec - start.tv_nsec);
    };
    for (long i = 1; i <= moves; ++i) {
        if (interval > 0) {
            const int64_t due = int64_t(i - 1) * interval * 1000 + start.tv_nsec;
            const timespec wake{time_t(start.tv_sec + due / 1000000000), long(due % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
            }
        }
        const uint32_t at[] = {uint32_t(i * 7 % span), uint32_t(i * 3 % 200 + 600)};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
        if (mapEvery > 0 && i % mapEvery == 0) {
            xcb_unmap_window(c, window);
            xcb_map_window(c, window);
        }
        xcb_flush(c);
    }
    // Everything asked is done before the program ends: the moves all reached the server.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    xcb_disconnect(c);
    const double seconds = double(nanoseconds(end)) / 1e9;
    std::printf("%.0f\n", seconds > 0 ? double(moves) / seconds : 0.0);
    return 0;
}
