// Loads the whole stock image and model set and prints how fast it decodes. The PNG
// figures are measured side by side with libpng's own decoder (its simplified API, to
// 8-bit RGB or RGBA, from the same bytes in memory), alternating run by run so both
// see the same machine load.
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "resources/resources.h"

namespace {

// Holds a listed name, without the "@", and its raw bytes in memory, so the decoders are timed
// without any file reading.
struct File {
    std::string name;
    std::vector<uint8_t> bytes;
};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The size test comes first, so s.size() - n cannot wrap below zero; the match is case-sensitive.
bool ends_with(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// libpng alone: decode to 8-bit RGB(A), as our loader's output before the pyramid.
size_t libpng_decode(const File& f, std::vector<uint8_t>& out) {
    // The simplified API expects a zeroed png_image with only the version set before the begin
    // call.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, f.bytes.data(), f.bytes.size())) return 0;
    // Alpha is kept only when the source has it; a grey image without alpha is expanded to three
    // bytes a pixel.
    image.format = (image.format & PNG_FORMAT_FLAG_ALPHA) ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // With a stride of 0 the rows are packed, so a 256 x 128 RGBA image needs 256 * 4 * 128 =
    // 131072 bytes.
    out.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return 0;
    return out.size();
}

// Returns width * height * channels of the decoded image, the same count libpng_decode gives for
// the same file, or 0 when decoding fails.
size_t our_decode(const File& f) {
    Image* img = image_decode(f.bytes.data(), f.bytes.size(), 0, nullptr, f.name.c_str());
    if (!img) return 0;
    const size_t n = size_t(img->width) * size_t(img->height) * size_t(img->channels);
    image_free(img);
    return n;
}

}  // namespace

int main() {
    setenv("DV_HOME", DRAVEK_DATA_DIR, 1);
    Resources res;
    std::vector<File> pngs, rest, models;
    // The list ends at a null pointer, and the check on it also covers a null list.
    for (const char* const* it = file_names(res); it && *it; ++it) {
        const std::string name = *it;
        const bool png = ends_with(name, ".png"), image = png || ends_with(name, ".ppm") || ends_with(name, ".pgm");
        const bool model = ends_with(name, ".km") || ends_with(name, ".shp");
        if (!image && !model) continue;
        File f{name, {}};
        uint8_t* data;
        size_t n;
        // Files that cannot be read are skipped; the bytes are copied out and the buffer is
        // released with dv_free.
        if (!image_read_file(res, ("@" + name).c_str(), &data, &n)) continue;
        f.bytes.assign(data, data + n);
        dv_free(data);
        (png ? pngs : model ? models : rest).push_back(std::move(f));
    }
    // Both the PNG comparison and the model figures need files, so the run stops with 1 without
    // them.
    if (pngs.empty() || models.empty()) {
        std::fprintf(stderr, "no stock data in %s\n", DRAVEK_DATA_DIR);
        return 1;
    }

    // PNG: ours and libpng's, alternating, for at least a second each.
    double ours = 0, theirs = 0;
    size_t ours_bytes = 0, theirs_bytes = 0;
    std::vector<uint8_t> scratch;
    // At least three rounds, and more until our decoder has spent a second; each round runs both
    // decoders over the same files back to back.
    for (int round = 0; ours < 1.0 || round < 3; ++round) {
        double t0 = now();
        for (const File& f : pngs) ours_bytes += our_decode(f);
        double t1 = now();
        for (const File& f : pngs) theirs_bytes += libpng_decode(f, scratch);
        double t2 = now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    // Both loops run the same rounds over the same files, so equal totals mean the two decoders
    // produced the same amount of pixel data.
    if (ours_bytes != theirs_bytes) std::fprintf(stderr, "warning: decoded sizes differ\n");

    // PPM/PGM/K6/K7 images, then ".km" and ".shp" text, each for half a second.
    double raw_time = 0, model_time = 0;
    size_t raw_bytes = 0, model_bytes = 0;
    // The empty check keeps this loop from spinning forever; models cannot be empty here, so the
    // second loop always ends.
    while (!rest.empty() && raw_time < 0.5) {
        const double t0 = now();
        for (const File& f : rest) raw_bytes += our_decode(f);
        raw_time += now() - t0;
    }
    while (model_time < 0.5) {
        const double t0 = now();
        for (const File& f : models) {
            if (ends_with(f.name, ".km")) {
                Model* m = model_decode(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size(), f.name.c_str());
                if (!m) std::fprintf(stderr, "warning: %s does not parse\n", f.name.c_str());
                model_free(m);
            } else {
                shape_free(shape_decode(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size(), f.name.c_str()));
            }
            // The input size is counted on each pass, so the rate is in source bytes parsed per
            // second.
            model_bytes += f.bytes.size();
        }
        model_time += now() - t0;
    }
    size_t model_file_bytes = 0;
    for (const File& f : models) model_file_bytes += f.bytes.size();

    // One whole load of the set from the data folder, cold caches of our own.
    const double t0 = now();
    size_t set_bytes = 0;
    int set_failures = 0;
    {
        // A fresh Resources has none of res's loaded data; because set_time is taken after this
        // block closes, freeing it is counted too.
        Resources cold;
        for (const File& f : models) {
            const std::string name = "@" + f.name;
            const bool loaded = ends_with(f.name, ".km") ? model_load(cold.models, name.c_str()) != nullptr
                                                         : shape_load(cold.shapes, name.c_str()) != nullptr;
            set_failures += !loaded;
        }
        for (const std::vector<File>* list : {&pngs, &rest})
            for (const File& f : *list) {
                Image* img = image_load(cold, ("@" + f.name).c_str());
                // Sums the decoded sizes that image_load reports, printed below as the megabytes
                // the set decodes to.
                if (img) set_bytes += img->size;
                set_failures += !img;
                image_free(img);
            }
    }
    if (set_failures) std::fprintf(stderr, "warning: %d files of the set did not load\n", set_failures);
    const double set_time = now() - t0;

    // Figures are in MiB: bytes times 1 / 1048576.
    const double mb = 1.0 / (1 << 20);
    std::printf("png_files: %zu files\n", pngs.size());
    std::printf("png_decode_dravek: %.1f MB/s\n", double(ours_bytes) * mb / ours);
    std::printf("png_decode_libpng: %.1f MB/s\n", double(theirs_bytes) * mb / theirs);
    // Above 1 means our decoder took longer than libpng over the same rounds.
    std::printf("png_time_ratio: %.3f x\n", ours / theirs);
    std::printf("model_files: %zu files (%.2f MB)\n", models.size(), double(model_file_bytes) * mb);
    std::printf("raw_images: %zu files\n", rest.size());
    // raw_time stays 0 when there are no raw images, and then this line is left out.
    if (raw_time > 0) std::printf("raw_image_decode: %.1f MB/s\n", double(raw_bytes) * mb / raw_time);
    std::printf("model_parse: %.1f MB/s\n", double(model_bytes) * mb / model_time);
    std::printf("stock_set_load: %.1f ms\n", set_time * 1000);
    std::printf("stock_set_images_decoded: %.2f MB\n", double(set_bytes) * mb);
    return 0;
}
