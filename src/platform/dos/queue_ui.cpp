// The shared message model: posted messages first, then a quit, then paints,
// then timers, as Windows orders them; the wait in between goes to the
// backend, or to the manual clock in tests.
#include "platform/dos/queue_ui.hpp"

#include "platform/host/host.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/ascii.hpp"
#include "platform/process.hpp"

namespace zrk::platform {

namespace {

// Work reaches window procedures one message at a time: next_message picks it, and get_message or
// the modal loop hands it on for dispatch_message to deliver. Posting, quits, timers and
// invalidation only change state that next_message looks at on its next pass, and each raises
// activity_, by which a wait on a manual clock notices new work. A procedure may destroy its own
// window, so the handle is looked up again after a call before its state is touched. An invalid
// rectangle travels through WM_PAINT to begin_paint, which puts it on a stack that clips drawing
// until end_paint.
std::string upper_ascii(std::string text) {
    for (char& c : text) c = ascii_upper(c);
    return text;
}

// Crossed edges count as empty too, which is how intersect reports no overlap: 0 to 10 against 20
// to 30 gives left 20, right 10.
bool empty_rect(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

Rect intersect(const Rect& a, const Rect& b) {
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// The bounding box of both, so it may cover ground that lies in neither.
Rect unite(const Rect& a, const Rect& b) {
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// No more than this many posted messages wait at a time; a flood from a
// misbehaving peer is refused instead of eating the memory.
constexpr std::size_t posted_limit = 65536;

}  // namespace

QueueUi::QueueUi() = default;
QueueUi::~QueueUi() = default;

// --- messages ---

MessageId QueueUi::register_window_message(const std::string& name) {
    if (name.empty()) return 0;
    // Names that differ only in ASCII case share one id.
    const std::string key = upper_ascii(name);
    auto found = registered_.find(key);
    if (found != registered_.end()) return found->second;
    // Once the ids up to 0xFFFF are used up, a new name gets 0; names registered earlier were
    // already found above.
    if (next_registered_ > 0xFFFF) return 0;
    const MessageId id = next_registered_++;
    registered_.emplace(key, id);
    return id;
}

bool QueueUi::post_message(WindowHandle w, MessageId m, std::uintptr_t wparam,
                           std::intptr_t lparam) {
    if (w != 0 && find(w) == nullptr) return false;
    if (posted_.size() >= posted_limit) return false;
    posted_.push_back(Message{w, m, wparam, lparam});
    ++activity_;
    return true;
}

void QueueUi::post_quit_message(int code) {
    // A flag, not a queue entry: two calls before the loop looks give one WM_QUIT, with the later
    // code.
    quit_pending_ = true;
    quit_code_ = code;
    ++activity_;
}

unsigned QueueUi::set_timer(unsigned id, unsigned ms) {
    if (id == 0) return 0;
    timers_.set(id, ms, clock().now_ms());
    ++activity_;
    return id;
}

void QueueUi::kill_timer(unsigned id) {
    timers_.kill(id);
    ++activity_;
}

void QueueUi::add_input(Input& input, std::function<void()> ready) {
    if (!ready) return;
    // Adding an input again replaces its callback, and going through remove_input keeps the
    // backend's added and removed hooks paired.
    remove_input(input);
    auto watched = std::make_shared<Watched>();
    watched->input = &input;
    watched->ready = std::move(ready);
    inputs_.push_back(std::move(watched));
    on_input_added(input);
}

void QueueUi::remove_input(Input& input) {
    auto it = std::find_if(inputs_.begin(), inputs_.end(),
                           [&input](const std::shared_ptr<Watched>& w) { return w->input == &input; });
    if (it == inputs_.end()) return;
    // This drops only the list's reference; when the callback itself asked for the removal, the
    // copy held by input_ready or poll_inputs keeps it alive until it returns.
    inputs_.erase(it);
    on_input_removed(input);
}

void QueueUi::input_ready(const Input& input) {
    for (const auto& watched : inputs_) {
        if (watched->input == &input) {
            // The callback may remove its own input: keep it alive meanwhile.
            auto keep = watched;
            keep->ready();
            // The callback may have changed inputs_, so the loop must not go on with its iterator.
            return;
        }
    }
}

bool QueueUi::poll_inputs(int timeout_ms) {
    // Callbacks may add or remove inputs, so the pass works on a copy, whose order also ties
    // states[i] to watched[i]. An input removed and added again meanwhile is a new Watched and
    // waits for the next pass.
    std::vector<std::shared_ptr<Watched>> watched = inputs_;
    std::vector<Input*> waiting;
    waiting.reserve(watched.size());
    for (const auto& w : watched) waiting.push_back(w->input);
    std::vector<host::InputState> states;
    if (!host::wait_for_inputs(waiting, timeout_ms, states) &&
        std::find(states.begin(), states.end(), host::InputState::gone) == states.end())
        return false;
    bool any = false;
    for (std::size_t i = 0; i < watched.size(); ++i) {
        if (states[i] == host::InputState::idle) continue;
        // Only inputs still registered: an earlier callback may have removed it.
        if (std::find(inputs_.begin(), inputs_.end(), watched[i]) == inputs_.end()) continue;
        if (states[i] == host::InputState::gone) {
            // An input that is gone is dropped without running its callback and does not count as
            // work done.
            remove_input(*watched[i]->input);
            continue;
        }
        any = true;
        watched[i]->ready();
    }
    return any;
}

void QueueUi::wait_for_events(std::optional<std::uint64_t> deadline_ms) {
    int timeout = -1;
    if (deadline_ms) {
        const std::uint64_t now = clock().now_ms();
        const std::uint64_t left = *deadline_ms > now ? *deadline_ms - now : 0;
        // A deadline already past gives 0, a mere poll. A wait too long for an int is cut to
        // INT_MAX, and next_message simply waits again for the rest.
        timeout = left > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
    }
    (void)poll_inputs(timeout);
}

void QueueUi::check_events() { (void)poll_inputs(0); }

// The plain host wait ends only through an input or the timeout, so with neither there is nothing
// to wait for.
bool QueueUi::can_wait_without_inputs() const { return false; }

void QueueUi::run_modal_loop(const std::function<bool()>& done) {
    // A stop request closes the box as its OK would: the run ends its way.
    const auto done_or_stopped = [&done] { return done() || stop_request() != nullptr; };
    Message m;
    for (;;) {
        // next_message asks its stop function only once nothing is left to deliver, so without
        // this check a busy queue would put off a stop request.
        if (stop_request() != nullptr) break;
        const Next next = next_message(m, done_or_stopped);
        if (next == Next::stopped) break;
        if (next == Next::quit) {
            // next_message has already taken the quit, so it is set again with the same code for
            // the outer loop to find.
            post_quit_message(static_cast<int>(m.wparam));
            break;
        }
        translate_message(m);
        dispatch_message(m);
    }
}

// After a wait the search starts again from the top, so a message posted by an input's callback
// goes out before a timer that fell due during the same wait.
QueueUi::Next QueueUi::next_message(Message& out, const std::function<bool()>& stop) {
    for (;;) {
        if (!posted_.empty()) {
            out = posted_.front();
            posted_.pop_front();
            // A WM_QUIT posted like any other message is taken in its turn, with the poster's
            // wparam as the code.
            return out.message == WM_QUIT ? Next::quit : Next::message;
        }
        if (quit_pending_) {
            quit_pending_ = false;
            out = Message{0, WM_QUIT, static_cast<std::uintptr_t>(quit_code_), 0};
            return Next::quit;
        }
        // The paint is not used up here: the window stays invalid until begin_paint or
        // dispatch_message clears it, so a WM_PAINT taken but not dispatched comes again. Among
        // several invalid windows the lowest handle goes first.
        for (const auto& [handle, window] : windows_) {
            if (window->visible && !window->destroying && window->invalid) {
                out = Message{handle, WM_PAINT, 0, 0};
                return Next::message;
            }
        }
        if (!timers_.empty()) {
            if (const std::optional<unsigned> due = timers_.take_due(clock().now_ms())) {
                out = Message{0, WM_TIMER, *due, 0};
                return Next::message;
            }
        }
        if (stop && stop()) return Next::stopped;

        const auto deadline = timers_.next_deadline();
        Clock& c = clock();
        if (!c.is_manual()) {
            wait_for_events(deadline);
            continue;
        }
        // A manual clock: take what is ready now, and only then let the time
        // jump to the next timer.
        const std::uint64_t before = activity_;
        check_events();
        // If a callback posted, invalidated or changed a timer, that is served before time moves.
        // With the clock at 100 and a timer due at 150, a message posted now is delivered at 100,
        // and only a later pass jumps to 150.
        if (activity_ != before || (stop && stop())) continue;
        if (deadline) {
            c.advance_to(*deadline);
            continue;
        }
        if (has_inputs() || can_wait_without_inputs()) {
            // No timer is set, so only an input or the user can bring work; even under a manual
            // clock this wait is a real one without limit.
            wait_for_events(std::nullopt);
            continue;
        }
        std::fputs("zarnok: the message queue would wait for ever: no message, timer or input\n",
                   stderr);
        std::abort();
    }
}

// Without a stop function next_message cannot answer stopped, so false means a quit, with out
// holding the WM_QUIT.
bool QueueUi::get_message(Message& out) { return next_message(out, nullptr) == Next::message; }

std::intptr_t QueueUi::dispatch_message(const Message& m) {
    if (m.window == 0) return 0;  // thread messages and window-less timers
    WindowState* w = find(m.window);
    if (w == nullptr || w->procedure == nullptr) return 0;
    // Taken before the call, because the procedure may destroy the window and with it the state w
    // points to.
    const WindowProc procedure = w->procedure;
    const unsigned paints_before = paints_begun_;
    const std::intptr_t result = procedure(m.window, m.message, m.wparam, m.lparam);
    if (m.message == WM_PAINT && paints_begun_ == paints_before) {
        // A procedure that did not paint would get WM_PAINT for ever.
        if (WindowState* again = find(m.window)) again->invalid.reset();
    }
    return result;
}

// --- windows ---

bool QueueUi::register_class(const WindowClass& c) {
    if (c.name.empty() || c.procedure == nullptr) return false;
    // emplace keeps the first class of a name: a second one, in whatever ASCII case, is refused
    // and changes nothing.
    return classes_.emplace(upper_ascii(c.name), c).second;
}

int QueueUi::system_metric(int index) {
    switch (index) {
        case SM_CXSCREEN: return screen_width_;
        case SM_CYSCREEN: return screen_height_;
        case SM_CYCAPTION: return caption_height;
        case SM_CXBORDER: return border_width;
        default: return 0;
    }
}

void QueueUi::set_screen_size(int width, int height) {
    screen_width_ = width;
    screen_height_ = height;
}

WindowHandle QueueUi::create_window(const std::string& class_name, const std::string& title,
                                    int x, int y, int width, int height) {
    auto cls = classes_.find(upper_ascii(class_name));
    if (cls == classes_.end()) return 0;
    auto state = std::make_unique<WindowState>();
    state->handle = next_window_++;
    state->procedure = cls->second.procedure;
    state->title = title;
    state->x = x;
    state->y = y;
    state->width = width;
    state->height = height;
    // A window smaller than its frame gets a client size of 0, not a negative one: a height of 10
    // would give 10 - 20 - 4 = -14.
    state->client_width = std::max(0, client_width_for(width));
    state->client_height = std::max(0, client_height_for(height));
    const WindowHandle handle = state->handle;
    WindowState& w = *state;
    // The window must be in the map before WM_CREATE, since the procedure may already use its
    // handle. The reference w survives the move, which passes on only the ownership.
    windows_.emplace(handle, std::move(state));
    on_window_created(w);
    const std::intptr_t created = w.procedure(handle, WM_CREATE, 0, 0);
    if (created == -1) {
        destroy_window(handle);
        return 0;
    }
    // The procedure may have destroyed its own window during WM_CREATE without answering -1.
    return find(handle) != nullptr ? handle : 0;
}

void QueueUi::show_window(WindowHandle handle, int command) {
    WindowState* w = find(handle);
    if (w == nullptr || w->destroying) return;
    const bool visible = command != SW_HIDE;
    if (visible == w->visible) return;
    w->visible = visible;
    if (visible) invalidate(*w, Rect{0, 0, w->client_width, w->client_height}, true);
    on_visibility_changed(*w);
}

void QueueUi::update_window(WindowHandle handle) {
    WindowState* w = find(handle);
    // The paint goes straight to the procedure, ahead of posted messages.
    if (w != nullptr && w->visible && !w->destroying && w->invalid) send_paint(*w);
}

void QueueUi::destroy_window(WindowHandle handle) {
    WindowState* w = find(handle);
    if (w == nullptr || w->destroying) return;
    // Set before the hook and WM_DESTROY, so that a nested destroy_window returns at once and no
    // paint is chosen meanwhile. The state stays in the map until the procedure returns, so
    // queries on the handle still work during WM_DESTROY.
    w->destroying = true;
    if (w->visible) {
        w->visible = false;
        on_visibility_changed(*w);
    }
    const WindowProc procedure = w->procedure;
    procedure(handle, WM_DESTROY, 0, 0);
    if (WindowState* again = find(handle)) {
        on_window_destroyed(*again);
        windows_.erase(handle);
    }
}

void QueueUi::redraw_window(WindowHandle handle, const Rect& area) {
    WindowState* w = find(handle);
    if (w == nullptr || w->destroying) return;
    invalidate(*w, area, true);
    // For a hidden window the area is only noted as invalid; show_window later invalidates the
    // whole client area anyway.
    if (w->visible && w->invalid) send_paint(*w);
}

std::intptr_t QueueUi::def_window_proc(WindowHandle w, MessageId m, std::uintptr_t,
                                       std::intptr_t) {
    if (m == WM_PAINT) {
        begin_paint(w);
        end_paint(w);
    }
    return 0;
}

void QueueUi::begin_paint(WindowHandle handle) {
    WindowState* w = find(handle);
    if (w == nullptr) return;
    // dispatch_message compares this count to tell whether the procedure painted.
    ++paints_begun_;
    const Rect area = w->invalid.value_or(Rect{});
    if (w->invalid && w->erase) erase_area(*w, area);
    // Cleared at the start of the paint, so whatever is invalidated while painting gets a WM_PAINT
    // of its own.
    w->invalid.reset();
    w->erase = false;
    w->paints.push_back(area);
}

void QueueUi::end_paint(WindowHandle handle) {
    WindowState* w = find(handle);
    if (w != nullptr && !w->paints.empty()) w->paints.pop_back();
}

void QueueUi::invalidate(WindowState& w, const Rect& area, bool erase) {
    const Rect part = intersect(area, Rect{0, 0, w.client_width, w.client_height});
    if (empty_rect(part)) return;
    w.invalid = w.invalid ? unite(*w.invalid, part) : part;
    // One request to wipe holds for the whole united area until the next begin_paint.
    w.erase = w.erase || erase;
    ++activity_;
}

void QueueUi::send_paint(WindowState& w) {
    dispatch_message(Message{w.handle, WM_PAINT, 0, 0});
}

Rect QueueUi::drawing_clip(const WindowState& w) const {
    const Rect client{0, 0, w.client_width, w.client_height};
    // In nested paints the innermost area counts.
    return w.paints.empty() ? client : intersect(w.paints.back(), client);
}

QueueUi::WindowState* QueueUi::find(WindowHandle w) {
    auto it = windows_.find(w);
    return it == windows_.end() ? nullptr : it->second.get();
}

const QueueUi::WindowState* QueueUi::find(WindowHandle w) const {
    auto it = windows_.find(w);
    return it == windows_.end() ? nullptr : it->second.get();
}

bool QueueUi::is_window(WindowHandle w) const { return find(w) != nullptr; }

bool QueueUi::is_visible(WindowHandle w) const {
    const WindowState* s = find(w);
    return s != nullptr && s->visible;
}

Rect QueueUi::window_rect(WindowHandle w) const {
    const WindowState* s = find(w);
    if (s == nullptr) return Rect{};
    return Rect{s->x, s->y, s->x + s->width, s->y + s->height};
}

Rect QueueUi::client_rect(WindowHandle w) const {
    const WindowState* s = find(w);
    if (s == nullptr) return Rect{};
    return Rect{0, 0, s->client_width, s->client_height};
}

std::string QueueUi::window_title(WindowHandle w) const {
    const WindowState* s = find(w);
    return s == nullptr ? std::string() : s->title;
}

}  // namespace zrk::platform
