// Reading and writing an open stream: plain streams go straight to the file (limited
// to an archive entry's length); compressed and scrambled ones decode through a
// fixed buffer on demand.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/platform.h"
#include "resources/files.h"
#include "resources/files_internal.h"

namespace {

bool decoded(const DvFile* f) { return f->dec != nullptr; }

// The next compressed input byte, refilling the input buffer; -1 at the end.
int next_in_byte(void* user) {
    DvFile* f = static_cast<DvFile*>(user);
    StreamDecoder& d = *f->dec;
    if (d.z.avail_in == 0) {
        if (d.in_eof) return -1;
        size_t n = stream_source_read(f, d.in, sizeof d.in);
        d.z.next_in = d.in;
        d.z.avail_in = static_cast<uInt>(n);
        if (n == 0) {
            d.in_eof = true;
            return -1;
        }
    }
    --d.z.avail_in;
    return *d.z.next_in++;
}

// After a member's deflate data: its eight-byte trailer (not checked), then either the
// end of the file or the header of the next member, which gzip tools read on as part
// of the same data. False at the end (or on bytes that are no member, with a message).
bool next_member(DvFile* f) {
    StreamDecoder& d = *f->dec;
    for (int i = 0; i < 8; ++i)
        if (next_in_byte(f) < 0) return false;
    const int first = next_in_byte(f);
    if (first < 0) return false;
    // Give the byte back: the header reader wants the whole header.
    --d.z.next_in;
    ++d.z.avail_in;
    if (!gzip_skip_header(next_in_byte, f) || inflateReset(&d.z) != Z_OK) {
        plat_log("Bytes after the compressed data in '%.900s' are not a gzip member; not read\n", f->path.c_str());
        return false;
    }
    return true;
}

// Refills the decoder's output buffer. False at the end of the data.
bool fill(DvFile* f) {
    StreamDecoder& d = *f->dec;
    d.out_pos = 0;
    d.out_len = 0;
    if (d.out_eof) return false;
    if (!f->compressed) {
        d.out_len = stream_source_read(f, d.out, sizeof d.out);
        if (d.out_len == 0) d.out_eof = true;
        return d.out_len > 0;
    }
    for (;;) {
        if (d.z.avail_in == 0 && !d.in_eof) {
            size_t n = stream_source_read(f, d.in, sizeof d.in);
            d.z.next_in = d.in;
            d.z.avail_in = static_cast<uInt>(n);
            if (n == 0) d.in_eof = true;
        }
        d.z.next_out = d.out;
        d.z.avail_out = sizeof d.out;
        int r = inflate(&d.z, Z_NO_FLUSH);
        size_t produced = sizeof d.out - d.z.avail_out;
        if (r == Z_STREAM_END) {
            if (!next_member(f)) d.out_eof = true;
        } else if (r != Z_OK && r != Z_BUF_ERROR) {
            plat_log("Corrupt compressed data in '%.900s'\n", f->path.c_str());
            d.out_eof = true;
        } else if (produced == 0 && (d.in_eof || d.z.avail_in > 0)) {
            // Out of input mid-stream, or no progress with input left: give up.
            if (d.in_eof) plat_log("Compressed data ends early in '%.900s'\n", f->path.c_str());
            d.out_eof = true;
        }
        if (produced > 0) {
            d.out_len = produced;
            return true;
        }
        if (d.out_eof) return false;
    }
}

}  // namespace

int file_getc(DvFile* f) {
    if (!f) return -1;
    if (f->npushed > 0) return f->pushed[--f->npushed];
    if (decoded(f)) {
        if (f->dec->out_pos >= f->dec->out_len && !fill(f)) return -1;
        ++f->pos;
        return f->dec->out[f->dec->out_pos++];
    }
    if (f->length >= 0 && f->raw_pos >= f->length) return -1;
    int c = std::fgetc(f->fp);
    if (c == EOF) return -1;
    ++f->raw_pos;
    return c;
}

bool file_ungetc(DvFile* f, int c) {
    if (!f || c < 0 || c > 255 || f->npushed >= kPushBackMax) return false;
    f->pushed[f->npushed++] = static_cast<unsigned char>(c);
    return true;
}

char* file_gets(char* buf, int n, DvFile* f) {
    if (!f || !buf || n <= 0) return nullptr;
    int i = 0;
    while (i < n - 1) {
        int c = file_getc(f);
        if (c < 0) break;
        buf[i++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[i] = '\0';
    return i > 0 ? buf : nullptr;
}

size_t file_read(void* buf, size_t n, DvFile* f) {
    if (!f || !buf) return 0;
    auto* out = static_cast<unsigned char*>(buf);
    size_t done = 0;
    while (done < n && f->npushed > 0) out[done++] = f->pushed[--f->npushed];
    if (decoded(f)) {
        StreamDecoder& d = *f->dec;
        while (done < n) {
            if (d.out_pos >= d.out_len && !fill(f)) break;
            size_t take = std::min(n - done, d.out_len - d.out_pos);
            std::memcpy(out + done, d.out + d.out_pos, take);
            d.out_pos += take;
            done += take;
            f->pos += static_cast<long long>(take);
        }
        return done;
    }
    size_t want = n - done;
    if (f->length >= 0) {
        long long remain = f->length - f->raw_pos;
        if (remain <= 0) return done;
        if (static_cast<long long>(want) > remain) want = static_cast<size_t>(remain);
    }
    size_t got = std::fread(out + done, 1, want, f->fp);
    f->raw_pos += static_cast<long long>(got);
    return done + got;
}

int file_read_int(DvFile* f) {
    int v = 0;
    if (file_scanf(f, "%d", &v) == 1) return v;
    return INT32_MIN;
}

// Skips blank space and "#" comment lines (an empty "#" line included).
void file_skip_comments(DvFile* f) {
    if (!f) return;
    for (;;) {
        int c = file_getc(f);
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') c = file_getc(f);
        if (c != '#') {
            file_ungetc(f, c);
            return;
        }
        while (c >= 0 && c != '\n') c = file_getc(f);
        file_ungetc(f, c);
    }
}

bool file_putc(DvFile* f, int c) { return f && !decoded(f) && std::fputc(c, f->fp) != EOF; }

bool file_puts(DvFile* f, const char* s) { return f && s && !decoded(f) && std::fputs(s, f->fp) >= 0; }

size_t file_write(const void* buf, size_t n, DvFile* f) {
    if (!f || !buf || decoded(f)) return 0;
    return std::fwrite(buf, 1, n, f->fp);
}

int file_printf(DvFile* f, const char* fmt, ...) {
    if (!f || !fmt || decoded(f)) return -1;
    va_list args;
    va_start(args, fmt);
    int n = std::vfprintf(f->fp, fmt, args);
    va_end(args);
    return n;
}

bool file_seek(DvFile* f, long pos) {
    if (!f || decoded(f) || pos < 0) return false;
    if (f->length >= 0 && pos >= f->length) return false;
    if (std::fseek(f->fp, static_cast<long>(f->base + pos), SEEK_SET) != 0) return false;
    f->raw_pos = pos;
    f->npushed = 0;
    return true;
}

long file_tell(const DvFile* f) {
    if (!f) return -1;
    if (decoded(f)) return static_cast<long>(f->pos - f->npushed);
    if (f->length >= 0) return static_cast<long>(f->raw_pos - f->npushed);
    long p = std::ftell(f->fp);
    return p < 0 ? -1 : static_cast<long>(p - f->base - f->npushed);
}

bool file_flush(DvFile* f) {
    if (!f || decoded(f) || f->read_only) return false;
    return std::fflush(f->fp) == 0 && std::ferror(f->fp) == 0;
}

bool file_sync(DvFile* f) {
    if (!f || decoded(f) || f->read_only) return false;
    if (std::fflush(f->fp) != 0) return false;
    return fsync(fileno(f->fp)) == 0;
}
