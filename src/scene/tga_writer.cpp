// TGA files: the rectangle read back from the display, written beside the target and renamed.
#include "scene/tga_writer.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/diagnostics.h"
#include "base/signals_held.h"
#include "display/console.h"
#include "display/video_modes.h"
#include "scene/fractal.h"

namespace {

constexpr size_t buffer_size = 1 << 16;
// Links followed before giving up; the open then fails with ELOOP as the system would.
constexpr int max_link_hops = 40;
// The temporary is the target's name and ".XXXXXX"; a long name is shortened
// so that every name the folder accepts leaves room for the suffix.
constexpr size_t temporary_suffix_length = 7;

// The temporary being written, for the signal handlers: fixed static storage
// that lives until the process ends, static because the handlers must reach it.
struct TemporaryRecord {
  std::atomic<bool> armed{false};
  char path[PATH_MAX];
};
constinit TemporaryRecord temporary_record{};

// Runs inside a signal handler: unlink is async-signal-safe.
void remove_temporary_on_signal() {
  if (temporary_record.armed.exchange(false)) ::unlink(temporary_record.path);
}

void arm_signal_removal(const std::string& path) {
  console_at_signal(remove_temporary_on_signal);
  if (path.size() >= sizeof temporary_record.path) return;  // longer than any path the system takes
  std::memcpy(temporary_record.path, path.c_str(), path.size() + 1);
  temporary_record.armed.store(true);
}

// The folder part of a path, with its final '/', or "" for a name alone.
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a path finally names: symbolic links followed, relative ones
// against the folder of the link. The last link may point to nothing yet.
std::string follow_links(std::string path) {
  for (int hop = 0; hop < max_link_hops; ++hop) {
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string link(PATH_MAX, '\0');
    ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<size_t>(length) >= link.size()) return path;
    link.resize(static_cast<size_t>(length));
    path = link[0] == '/' ? link : folder_of(path) + link;
  }
  return path;
}

// Waits until the file's data (and, unless `data_only`, its inode: mode and
// owner of a new file) is on the disk.
bool sync_file(int fd, bool data_only) {
  for (;;) {
    if ((data_only ? ::fdatasync(fd) : ::fsync(fd)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Waits until the folder's entries are on the disk, so that a rename lasts.
// A folder that cannot be opened for reading (write and search rights only),
// or a file system that cannot sync folders, gets no sync: nothing more can
// be done there, and the file itself is written all the same.
bool sync_folder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  bool ok = sync_file(fd, false) || errno == EINVAL;
  ::close(fd);
  return ok;
}

std::string temporary_name_for(const std::string& target) {
  std::string folder = folder_of(target);
  std::string name = target.substr(folder.size());
  name.resize(std::min(name.size(), static_cast<size_t>(NAME_MAX) - temporary_suffix_length));
  return folder + name + ".XXXXXX";
}

}  // namespace

std::vector<uint8_t> tga_header(int16_t width, int16_t height) {
  auto w = static_cast<uint16_t>(width);
  auto h = static_cast<uint16_t>(height);
  return {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8),
          static_cast<uint8_t>(h & 0xFF), static_cast<uint8_t>(h >> 8), 24, 32};
}

ReplacingFile::ReplacingFile(std::string path) : target_(follow_links(std::move(path))) {
  buffer_.reserve(buffer_size);
  struct stat existing{};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) {
    open_error_ = errno;
    return;
  }
  if (exists && S_ISDIR(existing.st_mode)) {
    open_error_ = EISDIR;
    return;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device or a pipe is written to, not replaced, and has nothing to sync.
    regular_ = false;
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) open_error_ = errno;
    return;
  }
  if (exists) {
    // An existing file that could not be opened for writing (a read-only file)
    // is refused before anything is written.
    int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0) {
      open_error_ = errno;
      return;
    }
    ::close(probe);
  }
  temporary_ = temporary_name_for(target_);
  int create_error = 0;
  {
    SignalsHeld held;
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ >= 0)
      arm_signal_removal(temporary_);
    else
      create_error = errno;
  }
  if (fd_ < 0) {
    // A folder that refuses new files (read-only to us) leaves the file itself to
    // be overwritten. A full disk does not: there the old file is kept.
    const bool refused = create_error == EACCES || create_error == EPERM;
    temporary_.clear();
    if (exists && refused) fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    open_error_ = fd_ < 0 && exists && refused ? errno : create_error;
    return;
  }
  if (exists) {
    if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
      // Only root may give a file away; elsewhere the new file stays ours.
    }
    ::fchmod(fd_, existing.st_mode & 07777);
  } else {
    // mkstemp makes the file private; give it the permissions a plain create would.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  discard_temporary();
}

void ReplacingFile::discard_temporary() {
  if (temporary_.empty()) return;
  SignalsHeld held;
  ::unlink(temporary_.c_str());
  temporary_record.armed.store(false);
  temporary_.clear();
}

void ReplacingFile::write(const uint8_t* data, size_t size) {
  if (buffer_.size() + size > buffer_.capacity()) flush();
  if (size > buffer_.capacity())
    write_out(data, size);
  else
    buffer_.insert(buffer_.end(), data, data + size);
}

void ReplacingFile::write_out(const uint8_t* data, size_t size) {
  size_t done = 0;
  while (!failed_ && done < size) {
    ssize_t wrote = ::write(fd_, data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0)
      failed_ = true;
    else
      done += static_cast<size_t>(wrote);
  }
}

bool ReplacingFile::flush() {
  write_out(buffer_.data(), buffer_.size());
  buffer_.clear();
  return !failed_;
}

bool ReplacingFile::commit() {
  if (fd_ < 0) return false;
  bool ok = flush();
  // The picture reaches the disk before its name points at it: after a power
  // cut the name holds the old picture or the new one, never an empty file. A
  // file written in place keeps its inode, so its data is all there is to sync.
  if (ok && regular_ && !sync_file(fd_, temporary_.empty())) ok = false;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (temporary_.empty()) return ok;  // written in place
  bool renamed = false;
  if (ok) {
    SignalsHeld held;
    if (::rename(temporary_.c_str(), target_.c_str()) == 0) {
      temporary_record.armed.store(false);
      temporary_.clear();
      renamed = true;
    } else {
      ok = false;
    }
  }
  discard_temporary();
  // The new name lasts once the folder holding it is synced.
  if (renamed && !sync_folder(folder_of(target_))) ok = false;
  return ok;
}

namespace {

enum class TgaOutcome { written, not_opened, not_written };

// `open_error` receives why the file could not be opened.
TgaOutcome write_tga(const Fractal& fractal, Display& display, int& open_error) {
  ReplacingFile file(fractal.tga_name);
  if (!file.opened()) {
    open_error = file.open_error();
    return TgaOutcome::not_opened;
  }
  std::vector<uint8_t> header = tga_header(fractal.screen_width, fractal.screen_height);
  file.write(header.data(), header.size());
  // Without an open display (NO_DISPLAY) there is no picture to read back: black.
  const bool from_display = display.open_mode != 0;
  std::vector<uint8_t> row(3 * static_cast<size_t>(fractal.screen_width > 0 ? fractal.screen_width : 0));
  for (int y = fractal.screen_y; y < fractal.screen_y + fractal.screen_height; ++y) {
    size_t k = 0;
    for (int x = fractal.screen_x; x < fractal.screen_x + fractal.screen_width; ++x) {
      uint8_t r = 0, g = 0, b = 0;
      if (from_display) display.get_pixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), r, g, b);
      row[k++] = b;
      row[k++] = g;
      row[k++] = r;
    }
    file.write(row.data(), row.size());
  }
  return file.commit() ? TgaOutcome::written : TgaOutcome::not_written;
}

}  // namespace

void Fractal::save_tga(Display& display) const {
  if (tga_name.empty()) return;
  // The file is closed and any temporary gone before a fatal error is
  // reported; storage that runs out on the way ends the run as any does.
  int open_error = 0;
  const TgaOutcome outcome = write_tga(*this, display, open_error);
  if (outcome == TgaOutcome::not_opened) {
    FatalError error(FatalError::Form::positioned, format_text("Could not open %s for output", tga_name.c_str()));
    if (open_error != 0) error.set_detail(std::strerror(open_error));
    throw error;
  }
  if (outcome == TgaOutcome::not_written) fatal_error("Could not write %s", tga_name.c_str());
}
