/*
 * Tile-compressed images written: the compression a write asks CFITSIO
 * for, from a name's request or from the image it replaces, the cards the
 * new HDU keeps of the old one, and the pixels of a whole image, whose NaN
 * become the null pixels of a quantized float image.
 */
#include "tembra_writers.h"

/* CFITSIO's internal header, for ffparsecompspec and the compression
 * parameters of an open HDU; it declares no C linkage itself. */
extern "C" {
#include <fitsio2.h>
}

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <limits>

int tembra_lossless(const tembra_compression &compression)
{
    if (compression.floating)
        return !compression.quantized;
    return !(compression.type == HCOMPRESS_1 && compression.hcompress_scale != 0) && !compression.quantized;
}

/* The NOISEBIT parameter of the compression (ZNAMEn, ZVALn), where the
 * header gives it; 0 where it does not. ffgkys: fits_read_key_str;
 * ffgkye: fits_read_key_flt. */
static float tembra_noise_bits(fitsfile *file)
{
    for (int k = 1; k < 100; k++) {
        char name[FLEN_VALUE];
        int status = 0;
        const std::string keyword = "ZNAME" + std::to_string(k);
        if (ffgkys(file, keyword.c_str(), name, NULL, &status))
            return 0;
        if (strcasecmp(name, "NOISEBIT") != 0)
            continue;
        float level = 0;
        const std::string value = "ZVAL" + std::to_string(k);
        return ffgkye(file, value.c_str(), &level, NULL, &status) ? 0 : level;
    }
    return 0;
}

tembra_compression tembra_compression_of(fitsfile *file)
{
    const FITSfile *open = file->Fptr;
    tembra_compression compression;
    compression.type = open->compress_type;
    for (int k = 0; k < open->zndim && k < MAX_COMPRESS_DIM; k++)
        compression.tiles.push_back(open->tilesize[k]);
    /* Tiles of whole rows stay whole rows of an image of other axes. */
    bool rows = open->zndim > 0 && open->tilesize[0] == open->znaxis[0];
    for (int k = 1; k < open->zndim && k < MAX_COMPRESS_DIM; k++)
        rows = rows && open->tilesize[k] == 1;
    if (rows)
        compression.tiles.clear();
    compression.hcompress_scale = open->hcomp_scale;
    compression.hcompress_smooth = open->hcomp_smooth;
    compression.floating = open->zbitpix < 0;
    compression.quantized = open->cn_zscale > 0;
    compression.quantize_method = open->quantize_method;
    compression.quantize_level = tembra_noise_bits(file);
    compression.dither_offset = open->dither_seed;
    return compression;
}

/* The compression type a request "compress [TYPE] ..." names: RICE_1,
 * GZIP_1, GZIP_2, PLIO_1 or HCOMPRESS_1 in full, without the _1, or by
 * its first letter, in any case; RICE_1 where it names none; 0 for a word
 * that is none of them. CFITSIO's parser takes any other word for RICE_1
 * and GZIP_2 for GZIP_1. */
static int tembra_requested_type(const std::string &request)
{
    static const struct {
        const char *word;
        int type;
    } types[] = {{"RICE_1", RICE_1}, {"RICE", RICE_1}, {"R", RICE_1}, {"GZIP_1", GZIP_1}, {"GZIP", GZIP_1},
                 {"G", GZIP_1}, {"GZIP_2", GZIP_2}, {"PLIO_1", PLIO_1}, {"PLIO", PLIO_1}, {"P", PLIO_1},
                 {"HCOMPRESS_1", HCOMPRESS_1}, {"HCOMPRESS", HCOMPRESS_1}, {"H", HCOMPRESS_1}};
    const size_t length = strlen("compress");
    if (strncasecmp(request.c_str(), "compress", length) != 0 ||
        (request.size() > length && request[length] != ' ' && request[length] != ';'))
        return 0;
    const size_t start = request.find_first_not_of(' ', length);
    if (start == std::string::npos || request[start] == ';')
        return RICE_1;
    const size_t end = request.find_first_of(" ;", start);
    const std::string word = request.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (const auto &known : types) {
        if (strcasecmp(word.c_str(), known.word) == 0)
            return known.type;
    }
    return 0;
}

int tembra_request_compression(fitsfile *file, const tembra_compression &compression, int bitpix,
                               const std::vector<long> &axes, int *status)
{
    /* CFITSIO's tiling of an image without pixels divides by zero. */
    if (*status == 0 && std::find(axes.begin(), axes.end(), 0L) != axes.end())
        *status = DATA_COMPRESSION_ERR;
    if (!compression.request.empty()) {
        const int type = tembra_requested_type(compression.request);
        std::string request = compression.request;
        if (*status == 0 && type == 0)
            *status = URL_PARSE_ERROR;
        ffparsecompspec(file, &request[0], status);
        fits_set_compression_type(file, type, status);
        /* CFITSIO's HCOMPRESS dithers by SUBTRACTIVE_DITHER_1 alone, and
         * says so on the standard output where asked for _2. */
        if (type == HCOMPRESS_1 && file->Fptr->request_quantize_method == SUBTRACTIVE_DITHER_2)
            fits_set_quantize_method(file, SUBTRACTIVE_DITHER_1, status);
        return *status;
    }
    fits_set_compression_type(file, compression.type, status);
    if (!compression.tiles.empty()) {
        std::vector<long> tiles = compression.tiles;
        fits_set_tile_dim(file, (int)tiles.size(), tiles.data(), status);
    }
    if (compression.type == HCOMPRESS_1) {
        fits_set_hcomp_scale(file, compression.hcompress_scale, status);
        fits_set_hcomp_smooth(file, compression.hcompress_smooth, status);
    }
    /* Floating-point pixels are quantized as before, or kept exactly; an
     * image that held integers gives them CFITSIO's default quantization. */
    if (bitpix < 0 && compression.floating && !compression.quantized)
        fits_set_quantize_level(file, 0, status);
    if (bitpix < 0 && compression.floating && compression.quantized) {
        if (compression.quantize_level != 0)
            fits_set_quantize_level(file, compression.quantize_level, status);
        int method = compression.quantize_method;
        if (compression.type == HCOMPRESS_1 && method == SUBTRACTIVE_DITHER_2)
            method = SUBTRACTIVE_DITHER_1;
        fits_set_quantize_method(file, method, status);
        if (compression.quantize_method != NO_DITHER && compression.dither_offset > 0)
            fits_set_dither_offset(file, compression.dither_offset, status);
    }
    return *status;
}

int tembra_refuse_compression_request(const tembra_write_name &name, tembra_site_id site, tembra_failure *failure)
{
    if (name.compression.empty())
        return 0;
    /* CFITSIO's parser sets the request of an open file: a file in
     * memory, which nothing else touches. */
    int status = 0;
    tembra_fits_file scratch = tembra_create_fits("mem://", &status);
    tembra_compression compression;
    compression.request = name.compression;
    if (scratch)
        tembra_request_compression(scratch.get(), compression, 0, {1}, &status);
    if (status == 0)
        return 0;
    tembra_report_status(site, status, failure);
    const std::string part = "the compression request '[" + name.compression + "]', which CFITSIO does not take";
    tembra_hint_part(failure, TEMBRA_SITE_HINT_WRITE_NAME, name.parsed.given.c_str(), part.c_str());
    return 1;
}

std::vector<std::string> tembra_kept_cards(fitsfile *file, bool scaling)
{
    std::vector<std::string> cards;
    int status = 0;
    int count = 0;
    const int compressed = fits_is_compressed_image(file, &status);
    /* ffghsp: fits_get_hdrspace; ffgrec: fits_read_record; ffgknm:
     * fits_get_keyname. */
    if (ffghsp(file, &count, NULL, &status))
        return cards;
    for (int k = 1; k <= count; k++) {
        char card[FLEN_CARD];
        char name[FLEN_KEYWORD];
        int length = 0;
        if (ffgrec(file, k, card, &status) || ffgknm(card, name, &length, &status))
            break;
        const std::string keyword = tembra_keyword_name(name);
        if (tembra_forbidden(keyword.c_str()) || strcasecmp(keyword.c_str(), "EXTEND") == 0 ||
            strcasecmp(keyword.c_str(), "CHECKSUM") == 0 || strcasecmp(keyword.c_str(), "DATASUM") == 0 ||
            (compressed && tembra_compression_keyword(keyword.c_str())) ||
            (!scaling && tembra_scaling_keyword(keyword.c_str())))
            continue;
        cards.push_back(card);
    }
    return cards;
}

/* Whether the HDU being written quantizes floating-point pixels. */
static int tembra_quantizes(fitsfile *file)
{
    return file->Fptr->cn_zscale > 0;
}

/* Writes the values of a quantized image through a null value: CFITSIO
 * stores a pixel equal to it as a null pixel (ZBLANK), and would quantize
 * a NaN among the others, spoiling its whole tile. The NaN of a copy take
 * a value no other pixel holds. ffppn: fits_write_imgnull. */
template <typename T>
static void tembra_write_nulls(fitsfile *file, int datatype, const T *values, size_t count, T start, int *status)
{
    const T *end = values + count;
    if (std::none_of(values, end, [](T value) { return std::isnan(value); })) {
        ffppr(file, datatype, 1, (LONGLONG)count, const_cast<T *>(values), status);
        return;
    }
    T null = start;
    while (std::find(values, end, null) != end)
        null = std::nextafter(null, -std::numeric_limits<T>::infinity());
    std::vector<T> copy(values, end);
    for (T &value : copy) {
        if (std::isnan(value))
            value = null;
    }
    ffppn(file, datatype, 1, (LONGLONG)count, copy.data(), &null, status);
}

/* The BITPIX of the values stored for a CFITSIO image type: those of the
 * unsigned and signed-byte conventions are stored in the signed or
 * unsigned type of their width. */
static int tembra_stored_bitpix(int image_type)
{
    switch (image_type) {
    case SBYTE_IMG: return BYTE_IMG;
    case USHORT_IMG: return SHORT_IMG;
    case ULONG_IMG: return LONG_IMG;
    case ULONGLONG_IMG: return LONGLONG_IMG;
    default: return image_type;
    }
}

/* The stored value `index` of an array of CFITSIO's `datatype`. */
static long long tembra_stored_value(const void *values, int datatype, size_t index)
{
    switch (datatype) {
    case TBYTE: return ((const unsigned char *)values)[index];
    case TSHORT: return ((const short *)values)[index];
    case TINT: return ((const int *)values)[index];
    default: return ((const long long *)values)[index];
    }
}

int tembra_check_plio(fitsfile *file, const void *values, int datatype, int *status)
{
    const FITSfile *open = file->Fptr;
    if (*status || open->compress_type != PLIO_1)
        return *status;
    if (datatype != TBYTE && datatype != TSHORT && datatype != TINT && datatype != TLONGLONG)
        return *status = DATA_COMPRESSION_ERR;
    const int naxis = std::min(open->zndim, MAX_COMPRESS_DIM);
    long tile_pixels = 1;
    for (int k = 0; k < naxis; k++)
        tile_pixels *= open->tilesize[k];
    /* Room for three words a pixel, the most an encoding takes, and the
     * encoding's own header. */
    std::vector<short> encoded((size_t)tile_pixels * 4 + 64);
    std::vector<int> tile;
    std::vector<long> corner((size_t)naxis, 0);
    for (;;) {
        /* The pixels of the tile at `corner`, first axis fastest. */
        std::vector<long> end((size_t)naxis);
        for (int k = 0; k < naxis; k++)
            end[k] = std::min(corner[k] + open->tilesize[k], open->znaxis[k]);
        tile.clear();
        std::vector<long> at(corner);
        bool valid = true;
        for (int k = 0; k < naxis; k++)
            valid = valid && at[k] < end[k];
        while (valid) {
            size_t index = 0;
            for (int k = naxis - 1; k >= 0; k--)
                index = index * (size_t)open->znaxis[k] + (size_t)at[k];
            const long long value = tembra_stored_value(values, datatype, index);
            /* CFITSIO refuses values outside 24 bits before it encodes. */
            if (value < 0 || value > 16777215)
                return *status = DATA_COMPRESSION_ERR;
            tile.push_back((int)value);
            int k = 0;
            while (k < naxis && ++at[k] == end[k]) {
                at[k] = corner[k];
                k++;
            }
            valid = k < naxis;
        }
        if (pl_p2li(tile.data(), 1, encoded.data(), (int)tile.size()) > 2 * tile_pixels)
            return *status = DATA_COMPRESSION_ERR;
        int k = 0;
        while (k < naxis && (corner[k] += open->tilesize[k]) >= open->znaxis[k]) {
            corner[k] = 0;
            k++;
        }
        if (k >= naxis)
            return *status;
    }
}

void tembra_write_compressed(fitsfile *file, const tembra_array &array, int datatype, const tembra_info *info,
                             tembra_mode mode, int *status)
{
    const size_t count = array.count();
    /* CFITSIO's compressed writer takes no BSCALE or BZERO of the header's
     * fields: the values are scaled by CFITSIO into an uncompressed image
     * in memory, whose stored values are then written unscaled (ffpscl:
     * fits_set_bscale). The values of a PLIO_1 image are checked there. */
    const tembra_bitpix_type *stored = tembra_type_of_bitpix(tembra_stored_bitpix(info->bitpix));
    const tembra_class_type *type = stored ? tembra_type_of_data(stored->stored) : NULL;
    const bool scaled = mode != TEMBRA_MODE_RAW && (info->bscale != 1 || info->bzero != 0);
    const bool plio = file->Fptr->compress_type == PLIO_1;
    if ((scaled || plio) && type) {
        std::vector<long> axes(info->naxes.begin(), info->naxes.end());
        tembra_fits_file image = tembra_create_fits("mem://", status);
        if (!image) {
            *status = *status ? *status : MEMORY_ALLOCATION;
            return;
        }
        std::vector<unsigned char> values(count * (size_t)(stored->bitpix < 0 ? -stored->bitpix : stored->bitpix) / 8);
        int any_null = 0;
        ffcrim(image.get(), info->bitpix, info->naxis, axes.data(), status);
        if (scaled)
            ffpscl(image.get(), info->bscale, info->bzero, status);
        if (mode == TEMBRA_MODE_RAW)
            ffpscl(image.get(), 1.0, 0.0, status);
        ffppr(image.get(), datatype, 1, (LONGLONG)count, const_cast<void *>(array.data), status);
        ffpscl(image.get(), 1.0, 0.0, status);
        ffgpv(image.get(), type->datatype, 1, (LONGLONG)count, NULL, values.data(), &any_null, status);
        tembra_check_plio(file, values.data(), type->datatype, status);
        if (ffpscl(file, 1.0, 0.0, status) == 0)
            ffppr(file, type->datatype, 1, (LONGLONG)count, values.data(), status);
        return;
    }
    if (plio && *status == 0)
        *status = DATA_COMPRESSION_ERR;
    if (mode == TEMBRA_MODE_RAW && ffpscl(file, 1.0, 0.0, status))
        return;
    if (tembra_quantizes(file) && datatype == TFLOAT)
        tembra_write_nulls(file, datatype, (const float *)array.data, count, (float)FLOATNULLVALUE, status);
    else if (tembra_quantizes(file) && datatype == TDOUBLE)
        tembra_write_nulls(file, datatype, (const double *)array.data, count, (double)DOUBLENULLVALUE, status);
    else
        ffppr(file, datatype, 1, (LONGLONG)count, const_cast<void *>(array.data), status);
}
