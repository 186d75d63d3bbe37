// The copy request: assemble_copy (one target from a file or from its pieces
// on consecutive disks), split_copy (one local file as pieces onto labelled
// disks), and move_file (rename, else copy and delete).
#include "copy/copy_file.hpp"

#include <cerrno>

#include "copy/copy_internals.hpp"
#include "copy/disk.hpp"
#include "copy/sized_source.hpp"
#include "copy/space_reserve.hpp"
#include "media/media_names.hpp"
#include "platform/platform.hpp"
#include "system/fs.hpp"
#include "system/text.hpp"

namespace zrk {

namespace {

// The path a media file is opened at: the media drive's root, then the
// relative directory, name and extension of the given path.
std::string media_path(const std::string& path) {
    const PathPieces pieces = split_path(path);
    return make_path(media_root(), pieces.relative, pieces.name, pieces.extension);
}

// One piece, to its end. With a reserve, a plain piece (whose size is known
// from its open) is first checked to fit: nothing of it is written when it
// would not. An expansion that stops at the 32-bit byte count before its
// source ends would be cut short: the target cannot hold it.
Status transfer(copy_state& state, const CopyRequest& request, std::uint64_t& accounted) {
    if (request.reserve != 0 && state.expand == 0 && state.source_sizes_known &&
        !room_for(request.target_path, state.source_bytes - accounted, request.reserve))
        return Status::cannot_write;
    accounted = state.source_bytes;
    const Status status =
        transfer_data(state, copy_no_limit, request.progress, request.poll, request.context);
    if (status != Status::ok) return status;
    if (state.expand != 0 && !state.source_ended) return Status::cannot_write;
    return Status::ok;
}

// What the target holds is what was copied: the sources' sizes at their
// opens (plain copies), or every byte the expansion wrote.
Status check_staged_size(copy_state& state) {
    if (state.expand != 0) {
        const buffered_file& out = *state.target.stream;
        return check_target_size(*out.file, std::uint64_t{out.count} - out.index);
    }
    if (state.substitute != 0 || !state.source_sizes_known) return Status::ok;
    return check_target_size(*state.target.file, state.target_start + state.source_bytes);
}

Status assemble_copy(CopyRequest& request) {
    copy_state state;
    Status status = setup_copy_state(state, request.append, 0, request.compressed,
                                     request.substitute, request.expand_context1,
                                     request.expand_context2, request.expand);
    if (status != Status::ok) return status;  // the state releases itself

    std::uint32_t disk_number = request.disk_number;
    std::string& source_path = request.source_path;
    const std::string& target_path = request.target_path;
    auto verify = [&]() {
        return verify_source_disk(source_path, request.label_text, request.product_name,
                                  disk_number, 0, request.prompt, request.context, 0);
    };

    std::string path = source_path;
    if (disk_number != 0) {
        status = verify();
        if (status != Status::ok) return status;
        path = media_path(source_path);
    }

    bool in_pieces = false;
    status = open_source(state, path);
    if (status != Status::ok) {
        // Only a source that is not there may be stored in pieces.
        if (disk_number == 0 || status != Status::not_found) return status;
        // Not there whole: it may be stored in pieces, the first on this disk.
        piece_name(source_path, PieceMode::first);
        path = media_path(source_path);
        in_pieces = true;
        status = open_source(state, path);
        if (status != Status::ok) return status;
    }

    status = make_writable(state, path, target_path);
    if (status != Status::ok) return status;
    std::uint64_t accounted = 0;
    if (request.reserve != 0 && state.expand == 0 && state.source_sizes_known &&
        !room_for(target_path, state.source_bytes, request.reserve))
        return Status::cannot_write;  // not even created
    status = open_target(state, target_path);
    if (status != Status::ok) return status;
    // An expansion's size is known only at its end: its writes keep the reserve.
    if (request.reserve != 0 && state.expand != 0)
        keep_reserve(state.target.stream->file, target_path, request.reserve);
    status = transfer(state, request, accounted);
    if (status != Status::ok) return status;
    (void)close_source(state);

    // Further pieces, one per disk, until the disk that holds the last one.
    while (in_pieces) {
        ++disk_number;
        piece_name(source_path, PieceMode::next);
        status = verify();
        if (status != Status::ok) return status;
        path = media_path(source_path);
        if (open_source(state, path) != Status::ok) {
            piece_name(source_path, PieceMode::last);
            status = verify();
            if (status != Status::ok) return status;
            path = media_path(source_path);
            status = open_source(state, path);
            if (status != Status::ok) return status;
            in_pieces = false;
        }
        status = transfer(state, request, accounted);
        if (status != Status::ok) return status;
        (void)close_source(state);
    }

    // A token still open at the end of the file never closed.
    if (state.substitute != 0 && state.work_area.record<substitution_area>()->pending != 0)
        return Status::cannot_read;

    status = check_staged_size(state);
    if (status != Status::ok) return status;
    status = close_target(state, 1);
    if (status != Status::ok) return status;
    status = stamp_target(state, path, target_path);
    if (status != Status::ok) return status;

    // Make the reports add up to whole allocation units of the target's volume.
    if (request.progress != nullptr)
        request.progress(request.context,
                         allocated_size(target_path, state.reported) - state.reported);
    return Status::ok;
}

// True when the source has no byte left after the pieces were written.
bool source_used_up(copy_state& state) {
    if (state.source_ended) return true;
    unsigned char probe = 0;
    std::size_t got = 0;
    return state.source.file->read(&probe, 1, got) == 0 && got == 0;
}

Status split_copy(CopyRequest& request, std::uint32_t& piece_counter) {
    copy_state state;
    Status status = setup_copy_state(state, request.append, request.compressed, 0, 0, 0, 0,
                                     nullptr);
    if (status != Status::ok) return status;

    std::uint32_t disk_number = request.disk_number;
    std::uint32_t piece_count = request.piece_count;
    std::string& target_path = request.target_path;

    // Several pieces need piece names and labelled disks; a size table must
    // cover every piece.
    if (disk_number == 0 && piece_count > 1) return Status::failed;
    if (request.piece_sizes != nullptr && request.piece_sizes_count <
                                          std::uint64_t{piece_counter} + piece_count)
        return Status::failed;

    auto verify = [&]() {
        return verify_source_disk(target_path, request.label_text, request.product_name,
                                  disk_number, 1, request.prompt, request.context, 0);
    };

    if (disk_number != 0) {
        status = verify();
        if (status != Status::ok) return status;
    }
    status = open_source(state, request.source_path);
    if (status != Status::ok) return status;

    std::string path = target_path;
    if (disk_number != 0) {
        if (piece_count > 1) piece_name(target_path, PieceMode::first);
        path = media_path(target_path);
    }

    while (piece_count > 0) {
        (void)make_writable(state, request.source_path, path);
        status = open_target(state, path);
        if (status != Status::ok) return status;

        std::uint32_t free = copy_no_limit;
        if (disk_number != 0) {
            status = volume_free_space(path, free);
            if (status != Status::ok) return status;
        }
        std::uint32_t limit;
        if (request.piece_sizes != nullptr)
            limit = request.piece_sizes[piece_counter];
        else  // a reserve larger than the free space leaves no room, not 4 GB
            limit = free > request.reserve ? free - request.reserve : 0;

        status = transfer_data(state, limit, request.progress, request.poll, request.context);
        if (status != Status::ok) return status;
        status = close_target(state, piece_count <= 1 ? 1 : 0);
        if (status != Status::ok) return status;
        status = stamp_target(state, request.source_path, path);
        if (status != Status::ok) return status;

        ++disk_number;
        ++piece_counter;
        --piece_count;
        if (piece_count > 0) {
            piece_name(target_path, piece_count == 1 ? PieceMode::last : PieceMode::next);
            status = verify();
            if (status != Status::ok) return status;
            path = media_path(target_path);
        }
    }

    // Pieces too small for the file would lose its end: that is no success.
    if (!source_used_up(state)) return Status::cannot_write;
    (void)close_source(state);
    return Status::ok;
}

// --- move_file ---

// move_file's table from the errno of the last failed file operation.
enum class MoveOutcome { status, copy };
struct MoveRow {
    platform::Errno error;
    MoveOutcome outcome;
    Status status;
};
constexpr MoveRow move_table[] = {
    {ENOENT, MoveOutcome::status, Status::not_found},
    {ENOTDIR, MoveOutcome::status, Status::not_found},
    {EIO, MoveOutcome::status, Status::cannot_write},
    {EBUSY, MoveOutcome::status, Status::cannot_write},
    {EINVAL, MoveOutcome::status, Status::cannot_write},
    {EROFS, MoveOutcome::status, Status::cannot_write},
    {EACCES, MoveOutcome::status, Status::access_denied},
    {EXDEV, MoveOutcome::copy, Status::ok},
};
static_assert(platform::names_only_consumed_errors(move_table));

const MoveRow& move_row(platform::Errno error) {
    static constexpr MoveRow other{0, MoveOutcome::status, Status::failed};
    const MoveRow* row = platform::find_errno_row(move_table, error);
    return row != nullptr ? *row : other;
}

// Copies from to to, then deletes from. After a refused rename the move is
// done once the copy is whole, whatever the deletion gives; across drives the
// deletion's status is the result (report_deletion).
Status copy_then_delete(const std::string& from, const std::string& to, std::uint16_t compressed,
                        ProgressCallback progress, PollCallback poll, void* context,
                        bool report_deletion) {
    CopyRequest request;
    request.source_path = from;
    request.target_path = to;
    request.compressed = compressed;
    request.progress = progress;
    request.poll = poll;
    request.context = context;
    const Status status = copy_file(request);
    if (status != Status::ok) return status;
    const Status deleted = delete_file(from);
    return report_deletion ? deleted : Status::ok;
}

// delete_file with the errno of a failure kept: a missing target counts as deleted.
platform::Errno delete_target(const std::string& path) {
    platform::FileAttributes attributes;
    if (platform::machine().get_attributes(path, attributes) == 0 && attributes.read_only)
        (void)platform::machine().set_read_only(path, false);
    const platform::Errno error = platform::machine().delete_file(path);
    return error == ENOENT || error == ENOTDIR ? 0 : error;
}

}  // namespace

Status copy_file(CopyRequest& request) {
    if (request.split == 0) return assemble_copy(request);
    std::uint32_t piece_counter = 0;
    return split_copy(request, piece_counter);
}

Status move_file(const std::string& from, const std::string& to, std::uint16_t compressed,
                 std::uint32_t size, ProgressCallback progress, PollCallback poll,
                 void* context) {
    bool exists = false;
    if (path_exists(from, exists) == Status::ok && !exists) return Status::not_found;

    platform::Errno error = platform::machine().rename_file(from, to);
    if (error == 0) {
        if (progress != nullptr) progress(context, allocated_size(to, size));
        return Status::ok;
    }

    // The target may be in the way: delete it and try once more.
    error = delete_target(to);
    if (error == 0) {
        error = platform::machine().rename_file(from, to);
        if (error == 0) return Status::ok;
        // Another drive, or a rename refused: copy, then delete the source.
        return copy_then_delete(from, to, compressed, progress, poll, context, false);
    }

    const MoveRow& row = move_row(error);
    if (row.outcome == MoveOutcome::copy)
        return copy_then_delete(from, to, compressed, progress, poll, context, true);
    return row.status;
}

}  // namespace zrk
