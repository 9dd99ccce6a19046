/*
 * Formats what the commands say on standard error and carries their output to its stream. Say
 * prefixes every message, and Trouble and Usage build on it to return the trouble status.
 * WriteWhole sends one piece and checks it at once. Output gathers many pieces, keeps only the
 * first write error and reports it from Finish, so a caller checks once at the end. Progress
 * redraws a single line on a terminal until Done erases it.
 */
#include "cmd/nodestamp-inspect/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cmd/nodestamp-inspect/command.h"

namespace nodestamp::inspectcmd {

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable; only bytes below 0x20, DEL
    // and the backslash are escaped.
    if (byte >= 0x20 && byte != 0x7F && c != '\\') {
      out += c;
      continue;
    }
    out += '\\';
    switch (c) {
      case '\\':
        out += '\\';
        break;
      case '\a':
        out += 'a';
        break;
      case '\b':
        out += 'b';
        break;
      case '\t':
        out += 't';
        break;
      case '\n':
        out += 'n';
        break;
      case '\v':
        out += 'v';
        break;
      case '\f':
        out += 'f';
        break;
      case '\r':
        out += 'r';
        break;
      // Any other escaped byte becomes three octal digits: ESC, 0x1B, gives 0, 3, 3, so \033, and
      // DEL, 0x7F, gives \177.
      default:
        out += static_cast<char>('0' + (byte >> 6));
        out += static_cast<char>('0' + ((byte >> 3) & 7));
        out += static_cast<char>('0' + (byte & 7));
    }
  }
  return out;
}

void Say(std::FILE* err, std::string_view message) {
  // The precision bounds the print, since a string_view need not end in a null byte.
  std::fprintf(err, "nodestamp-inspect: %.*s\n", static_cast<int>(message.size()), message.data());
}

int Trouble(std::FILE* err, std::string_view message) {
  Say(err, message);
  return kExitTrouble;
}

int Usage(std::FILE* err, std::string_view message) {
  Say(err, message);
  std::fputs("Try 'nodestamp-inspect --help'.\n", err);
  return kExitTrouble;
}

int WriteWhole(std::FILE* file, std::string_view name, std::string_view text, std::FILE* err,
               int status) {
  // errno is cleared first so that a nonzero value afterwards comes from this write or flush; a
  // failure that sets none is reported as "write error".
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (!written || std::fflush(file) != 0 || std::ferror(file)) {
    const int saved = errno;
    return Trouble(err, "write " + std::string(name) + ": " +
                            (saved != 0 ? std::strerror(saved) : "write error"));
  }
  return status;
}

void Output::Write(std::string_view text) {
  buffer_.append(text);
  // Held text is written once it reaches 64 KiB, so memory stays bounded however much is written.
  if (buffer_.size() >= (std::size_t{1} << 16)) Flush();
}

void Output::Push() {
  Flush();
  if (errno_ == 0 && std::fflush(out_) != 0) errno_ = errno != 0 ? errno : EIO;
}

int Output::Finish(std::FILE* err, int status) {
  Flush();
  if (errno_ == 0 && std::fflush(out_) != 0) errno_ = errno != 0 ? errno : EIO;
  // ferror also catches a failure of an earlier write that left no errno; EIO is used when no
  // cause is known.
  if (errno_ == 0 && std::ferror(out_)) errno_ = EIO;
  if (errno_ != 0) {
    return Trouble(err, std::string("write standard output: ") + std::strerror(errno_));
  }
  return status;
}

void Output::Flush() {
  // After the first failure nothing more is written, but the buffer is still cleared, so a broken
  // output holds no memory.
  if (errno_ == 0 && !buffer_.empty()) {
    errno = 0;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) {
      errno_ = errno != 0 ? errno : EIO;
    }
  }
  buffer_.clear();
}

Progress::Progress(std::FILE* err, std::string_view what) : err_(err), what_(what) {
  // Only a terminal gets progress, so logs and pipes see none of these lines.
  shown_ = isatty(fileno(err)) == 1;
}

void Progress::Show(std::size_t lines, std::size_t bytes) {
  if (!shown_) return;
  std::fprintf(err_, "\rnodestamp-inspect: %s: %zu lines, %zu MiB", what_.c_str(), lines,
               bytes >> 20);
  std::fflush(err_);
  dirty_ = true;
}

void Progress::Say(std::string_view step) {
  if (!shown_) return;
  std::fprintf(err_, "\r\033[Knodestamp-inspect: %.*s", static_cast<int>(step.size()), step.data());
  std::fflush(err_);
  dirty_ = true;
}

void Progress::Done() {
  // Erases only a line actually drawn, so nothing is written when no progress was shown.
  if (dirty_) std::fputs("\r\033[K", err_);
  dirty_ = false;
}

}  // namespace nodestamp::inspectcmd
