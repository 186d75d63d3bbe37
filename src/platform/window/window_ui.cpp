// The window backend over FLTK: the model's windows become FLTK windows that
// show their client image; the queue waits in Fl::wait, with the inputs
// added as FLTK descriptors, so the display, the timers and the end signal
// all keep going in every nested loop, the modal boxes' included.
#include "platform/window/window_ui.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/window/box_face.hpp"
#include "platform/window/font.hpp"

namespace zrk::platform {

namespace {

constexpr int max_open_boxes = 8;

// WM_CLASS of every window of ours (name and class).
constexpr const char* window_class_name = "zarnok-boot";

// Texts of the system are 8-bit (Latin-1 on screen); FLTK wants UTF-8, and
// takes '@' as the start of a symbol.
std::string label_text(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '@') {
            out += "@@";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::uint32_t rgb_of(Colour colour) {
    // 0x00BBGGRR -> 0x00RRGGBB
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

}  // namespace

// An FLTK window that shows one client image.
class ClientWindow : public Fl_Double_Window {
public:
    ClientWindow(WindowUi& owner, WindowHandle handle, int x, int y, int w, int h,
                 const std::string& title)
        : Fl_Double_Window(x, y, w, h), owner_(owner), handle_(handle), title_(title) {
        label(title_.c_str());
        // Task bars group windows by WM_CLASS: ours, not the toolkit's.
        xclass(window_class_name);
        size_range(w, h, w, h);  // fixed size
        // No system menu: neither the window manager nor Escape closes it.
        callback([](Fl_Widget*, void*) {});
        end();
    }

    void draw() override {
        const Image* image = owner_.client_image(handle_);
        if (image == nullptr || image->width <= 0 || image->height <= 0) return;
        rgb_.resize(static_cast<std::size_t>(image->width) * image->height * 3);
        std::size_t i = 0;
        for (std::uint32_t p : image->pixels) {
            rgb_[i++] = static_cast<unsigned char>(p >> 16);
            rgb_[i++] = static_cast<unsigned char>(p >> 8);
            rgb_[i++] = static_cast<unsigned char>(p);
        }
        fl_draw_image(rgb_.data(), 0, 0, image->width, image->height, 3);
    }

private:
    WindowUi& owner_;
    WindowHandle handle_;
    std::string title_;
    std::vector<unsigned char> rgb_;
};

class WindowUi::Impl {
public:
    std::map<WindowHandle, Image> images;
    std::map<WindowHandle, std::unique_ptr<ClientWindow>> windows;
};

WindowUi::WindowUi(bool display) : display_(display), impl_(std::make_unique<Impl>()) {}

WindowUi::~WindowUi() {
    impl_->windows.clear();
    if (display_) Fl::flush();
}

std::unique_ptr<WindowUi> open_window_ui(std::string& error) {
    if (fl_display == nullptr) {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            const char* name = XDisplayName(nullptr);
            error = std::string("cannot open the display '") + (name != nullptr ? name : "") + "'";
            return nullptr;
        }
        fl_open_display(display);
        // Boxes centred on the screen, not under the mouse: stable screenshots.
        fl_message_hotspot(0);
        Fl::visual(FL_RGB);
    }
    std::unique_ptr<WindowUi> u(new WindowUi(true));
    int x = 0, y = 0, w = 0, h = 0;
    Fl::screen_xywh(x, y, w, h, 0);
    u->set_screen_size(w, h);
    return u;
}

std::unique_ptr<Ui> make_window_ui(std::string& error) { return open_window_ui(error); }

std::unique_ptr<WindowUi> make_offscreen_window_ui(int screen_width, int screen_height) {
    std::unique_ptr<WindowUi> u(new WindowUi(false));
    u->set_screen_size(screen_width, screen_height);
    return u;
}

const Image* WindowUi::client_image(WindowHandle w) const {
    auto it = impl_->images.find(w);
    return it == impl_->images.end() ? nullptr : &it->second;
}

void WindowUi::on_window_created(WindowState& w) {
    Image& image = impl_->images[w.handle];
    image.width = w.client_width;
    image.height = w.client_height;
    image.pixels.assign(static_cast<std::size_t>(w.client_width) * w.client_height,
                        window_background);
    if (display_) {
        impl_->windows[w.handle] = std::make_unique<ClientWindow>(
            *this, w.handle, w.x, w.y, w.client_width, w.client_height, label_text(w.title));
    }
}

void WindowUi::on_visibility_changed(WindowState& w) {
    auto it = impl_->windows.find(w.handle);
    if (it == impl_->windows.end()) return;
    if (w.visible) {
        it->second->show();
        it->second->cursor(FL_CURSOR_WAIT);  // the hourglass of the class
    } else {
        it->second->hide();
    }
    Fl::flush();
}

void WindowUi::on_window_destroyed(WindowState& w) {
    impl_->windows.erase(w.handle);
    impl_->images.erase(w.handle);
    if (display_) Fl::flush();
}

void WindowUi::changed(WindowHandle w) {
    auto it = impl_->windows.find(w);
    if (it != impl_->windows.end()) it->second->redraw();
}

void WindowUi::erase_area(WindowState& w, const Rect& area) {
    auto it = impl_->images.find(w.handle);
    if (it == impl_->images.end()) return;
    Image& image = it->second;
    const int left = std::max(area.left, 0), top = std::max(area.top, 0);
    const int right = std::min(area.right, image.width), bottom = std::min(area.bottom, image.height);
    for (int y = top; y < bottom; ++y)
        std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width + left,
                    std::max(0, right - left), window_background);
    changed(w.handle);
}

void WindowUi::draw_image(WindowHandle w, const Image& picture, int x, int y) {
    WindowState* state = find(w);
    auto it = impl_->images.find(w);
    if (state == nullptr || it == impl_->images.end()) return;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() < static_cast<std::size_t>(picture.width) * picture.height)
        return;
    Image& image = it->second;
    const Rect clip = drawing_clip(*state);
    const int left = std::max({clip.left, x, 0});
    const int top = std::max({clip.top, y, 0});
    const int right = std::min({clip.right, x + picture.width, image.width});
    const int bottom = std::min({clip.bottom, y + picture.height, image.height});
    for (int py = top; py < bottom; ++py) {
        for (int px = left; px < right; ++px) {
            image.pixels[static_cast<std::size_t>(py) * image.width + px] =
                picture.pixels[static_cast<std::size_t>(py - y) * picture.width + (px - x)];
        }
    }
    changed(w);
}

void WindowUi::draw_text(WindowHandle w, const std::string& text, const Rect& area,
                         unsigned flags, Colour colour) {
    WindowState* state = find(w);
    auto it = impl_->images.find(w);
    if (state == nullptr || it == impl_->images.end()) return;
    draw_text_line(it->second, text, area, drawing_clip(*state), flags, rgb_of(colour));
    changed(w);
}

void WindowUi::flush_display() {
    if (!display_) return;
    Fl::check();
    Fl::flush();
    XSync(fl_display, False);
}

// --- waiting ---

void WindowUi::fd_ready(int fd, void* data) {
    auto* self = static_cast<WindowUi*>(data);
    auto found = self->display_inputs_.find(fd);
    if (found != self->display_inputs_.end()) self->input_ready(*found->second);
}

void WindowUi::on_input_added(Input& input) {
    if (!display_) return;
    const int fd = static_cast<int>(input.native());
    display_inputs_[fd] = &input;
    Fl::add_fd(fd, FL_READ, fd_ready, this);
}

void WindowUi::on_input_removed(Input& input) {
    if (!display_) return;
    const int fd = static_cast<int>(input.native());
    display_inputs_.erase(fd);
    Fl::remove_fd(fd);
}

void WindowUi::wait_for_events(std::optional<std::uint64_t> deadline_ms) {
    if (!display_) {
        QueueUi::wait_for_events(deadline_ms);
        return;
    }
    if (!deadline_ms) {
        Fl::wait(1e9);
        return;
    }
    const std::uint64_t now = clock().now_ms();
    const double seconds = *deadline_ms > now ? static_cast<double>(*deadline_ms - now) / 1000.0 : 0.0;
    Fl::wait(seconds);
}

void WindowUi::check_events() {
    if (!display_) {
        QueueUi::check_events();
        return;
    }
    Fl::wait(0.0);
}

// --- boxes ---

// A box window that shows its face and is closed by its OK button, Enter,
// Space or Escape.
class BoxWindow : public Fl_Window {
public:
    BoxWindow(int x, int y, const BoxFace& face, bool& done)
        : Fl_Window(x, y, face.image.width, face.image.height), face_(face), done_(done) {
        rgb_.reserve(face.image.pixels.size() * 3);
        for (std::uint32_t p : face.image.pixels) {
            rgb_.push_back(static_cast<unsigned char>(p >> 16));
            rgb_.push_back(static_cast<unsigned char>(p >> 8));
            rgb_.push_back(static_cast<unsigned char>(p));
        }
        size_range(w(), h(), w(), h());
        end();
    }

    void draw() override { fl_draw_image(rgb_.data(), 0, 0, face_.image.width, face_.image.height, 3); }

    int handle(int event) override {
        const Rect& b = face_.button;
        switch (event) {
            case FL_PUSH:
                return 1;
            case FL_RELEASE:
                if (Fl::event_x() >= b.left && Fl::event_x() < b.right && Fl::event_y() >= b.top &&
                    Fl::event_y() < b.bottom)
                    done_ = true;
                return 1;
            case FL_KEYBOARD:
            case FL_SHORTCUT:
                if (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter || Fl::event_key() == ' ') {
                    done_ = true;
                    return 1;
                }
                break;
            default:
                break;
        }
        return Fl_Window::handle(event);
    }

private:
    const BoxFace& face_;
    bool& done_;
    std::vector<unsigned char> rgb_;
};

bool WindowUi::run_box(const std::string& text, const std::string& title, bool icon) {
    // Each box is a window of its own, so one opened by a message that an
    // open box's loop dispatched stacks on top of it instead of breaking it;
    // past a few levels the nesting can only be a loop, and is cut short.
    // Every box is also said on standard error, as the console says it, so
    // a run's log holds what the user was told.
    if (title.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    // Nobody can see it: taken as OK.
    if (!display_ || open_boxes_ >= max_open_boxes) return false;

    const std::string shown_title = label_text(title);
    const BoxFace face = draw_box_face(text, icon);
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_xywh(sx, sy, sw, sh, 0);

    bool done = false;
    BoxWindow box(sx + (sw - face.image.width) / 2, sy + (sh - face.image.height) / 2, face, done);
    box.label(shown_title.c_str());
    box.xclass(window_class_name);
    // The window manager's close, or Escape: as OK.
    box.callback([](Fl_Widget*, void* flag) { *static_cast<bool*>(flag) = true; }, &done);
    box.end();
    box.set_modal();
    box.show();

    // Modal: the queue goes on while the box waits.
    ++open_boxes_;
    run_modal_loop([&done] { return done; });
    --open_boxes_;
    box.hide();
    Fl::flush();
    return done;
}

int WindowUi::message_box(WindowHandle, const std::string& text, const std::string& title,
                          unsigned style) {
    (void)run_box(text, title, (style & 0x00F0) == MB_ICONEXCLAMATION);
    return IDOK;
}

DiskPromptAnswer WindowUi::disk_prompt(WindowHandle, const std::string& text,
                                       const std::string& title, int drive,
                                       std::uint32_t disk_number) {
    const bool answered = run_box(text, title, false);
    return changer_.after_prompt(drive, disk_number, answered);
}

}  // namespace zrk::platform
