// What the window needs from Xlib beside SDL, where the window runs on X11
// (elsewhere each does nothing or answers as a desktop with a window
// manager would).
#pragma once

struct SDL_Window;

namespace screen::x11 {

// SDL wakes its own wait by sending an event to the window over a second X
// connection. One sent just before the lesson ended can reach the server
// after the window is gone: the server answers BadWindow, and when SDL
// closes that connection Xlib's default handler would end a program that
// ended cleanly with status 1. WatchErrors, called before SDL starts (so
// SDL's handlers pass errors on to ours), passes X errors to Xlib's own
// handler as ever; after IgnoreErrors, once the window is being taken
// down, they are ignored.
void WatchErrors();
void IgnoreErrors();

// A lost connection to the X server (it ended, or the network went) ends
// the program with status 1 and one line of its own on stderr, "kaiten:
// lost the connection to the display :1", where Xlib would print only its
// own. Called once SDL has its connections.
void WatchConnection();

// SDL stores WM_NAME as the title's UTF-8 bytes marked as Latin-1, which
// the tools that read WM_NAME (xprop, xdotool search --name, older window
// managers and taskbars) show garbled; only _NET_WM_NAME is right. This
// stores WM_NAME and WM_ICON_NAME as compound text, which every X client
// decodes.
void StoreTitle(SDL_Window* window, const char* utf8_title);

// Whether a window manager that follows the desktop conventions runs: one
// that names itself on the root window, as only such a one tells its frame.
// Others (twm) frame windows without a word; see FrameOffset.
bool HasWindowManager(SDL_Window* window);

// The frame a window manager puts round the window, in pixels on each side.
struct Borders {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// The frame the window manager has put or will put round the window, from
// _NET_FRAME_EXTENTS. For a window not yet mapped the manager is asked for
// it (_NET_REQUEST_FRAME_EXTENTS) and given up to `wait_ms` to answer.
// False where there is no manager, it does not say, or this is not X11.
bool FrameExtents(SDL_Window* window, Borders& borders, int wait_ms);

// Whether the window manager makes a window fullscreen when asked: it names
// itself (_NET_SUPPORTING_WM_CHECK) and lists _NET_WM_STATE_FULLSCREEN.
// Without one, SDL's fullscreen request changes nothing on the screen (or,
// under twm, keeps the title bar) though SDL believes the window covers
// the display.
bool ManagerFullscreen(SDL_Window* window);

// Where the window's own pixels are on the screen, as the server has them
// now: x, y on the root window, and the size. False where this is not X11.
struct Place {
  int x = 0, y = 0, w = 0, h = 0;
};
bool WhereIs(SDL_Window* window, Place& place);

// How far right and down of the frame's outer corner the window's own
// pixels start, where a window manager has put the window in a frame
// (found from the window tree, so also for managers that do not say); 0, 0
// where none has. A manager places the frame's corner where the window
// asks to go.
void FrameOffset(SDL_Window* window, int& dx, int& dy);

// The frame round the window as the window tree has it, where a manager
// has framed the window (the frame's outer edges less the window's own);
// false where none has, or this is not X11. For managers that do not tell
// their frame; those that do may count things in the tree (shadows, edges
// to grab) that are not frame.
bool TreeFrame(SDL_Window* window, Borders& borders);

// Waits up to wait_ms for the window to be somewhere other than `from`
// (the manager or the server has acted on a move or a resize); where it is
// then. False if it did not change.
bool WaitMoved(SDL_Window* window, const Place& from, int wait_ms, Place& now);

}  // namespace screen::x11
