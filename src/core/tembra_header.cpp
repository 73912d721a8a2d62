/*
 * Headers in the core: reading their cards into records, opening and
 * closing a header for writing, deleting a keyword. Each works on the HDU
 * at which CFITSIO's open leaves the file: the primary one for a plain name.
 */
#include "tembra_readers.h"
#include "tembra_writers.h"

/* CFITSIO's internal header, for ffc2s and ffgcnt; it declares no C
 * linkage itself. */
extern "C" {
#include <fitsio2.h>
}

#include <limits.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>


/* A string value text as one card would hold it: quoted, quotes doubled. */
static char *tembra_quote_string(const char *text)
{
    std::string quoted = "'";
    for (const char *c = text; *c; c++) {
        quoted += *c;
        if (*c == '\'')
            quoted += '\'';
    }
    quoted += '\'';
    return strdup(quoted.c_str());
}

/* The comment of the long string whose first card is card n: the
 * comments of its cards, joined by a blank where both are there, as
 * CFITSIO's long-string reader joins them, but whole: that reader cuts the
 * join at the length of one card's comment. ffgrec: fits_read_record;
 * ffpsvc: fits_parse_value; ffc2s: the string of a value; ffgcnt: the
 * value and comment of the CONTINUE card after the one read. */
std::string tembra_long_comment(fitsfile *file, int n)
{
    char card[FLEN_CARD];
    char value[FLEN_VALUE];
    char text[FLEN_VALUE] = "";
    char comment[FLEN_COMMENT] = "";
    int status = 0;
    ffgrec(file, n, card, &status);
    ffpsvc(card, value, comment, &status);
    ffc2s(value, text, &status);
    std::string joined = comment;
    size_t length = strlen(text);
    while (status == 0 && length > 0 && text[length - 1] == '&') {
        comment[0] = '\0';
        ffgcnt(file, text, comment, &status);
        if (comment[0])
            joined += (joined.empty() ? "" : " ") + std::string(comment);
        length = strlen(text);
    }
    return joined;
}

/* A string whose text ends in & may go on over CONTINUE cards: CFITSIO's
 * long-string reader (ffgkls, fits_read_key_longstr) assembles it, looking
 * the name up from card n on. The record keeps its own card's value when
 * that look-up does not lead back to the card's own text (names holding
 * CFITSIO's wildcards, or a name the look-up reads otherwise). The comment
 * is then the one CFITSIO joins from the comments of every card. Returns a
 * non-zero status only when memory runs out. */
static int tembra_read_long_string(fitsfile *file, int n, tembra_parsed_card *record)
{
    if (record->value.empty() || record->value[0] != '\'' || record->value.find('&') == std::string::npos ||
        record->name.find_first_of("?*#") != std::string::npos)
        return 0;
    tembra_value typed;
    tembra_type_value(record->value.c_str(), &typed);
    std::string &first_part = typed.text;
    if (first_part.empty() || first_part.back() != '&')
        return 0;
    first_part.pop_back();

    int status = 0;
    char *whole = NULL;
    ffmaky(file, n, &status);
    std::string name = record->name;
    ffgkls(file, &name[0], &whole, NULL, &status);
    int assembled = status == 0 && strncmp(whole, first_part.c_str(), first_part.size()) == 0;
    char *value = assembled ? tembra_quote_string(whole) : NULL;
    int ignored = 0;
    if (whole)
        fffree(whole, &ignored);
    if (!assembled)
        return 0;
    if (!value)
        return MEMORY_ALLOCATION;
    record->value = value;
    free(value);
    record->comment = tembra_trim_comment(tembra_long_comment(file, n).c_str());
    return 0;
}

tembra_header_ptr tembra_read_cards(fitsfile *file, tembra_failure *failure)
{
    if (*failure)
        return nullptr;
    int status = 0;
    int count = 0;
    if (ffghsp(file, &count, NULL, &status)) {
        tembra_report_status(TEMBRA_SITE_HEADER_SIZE, status, failure);
        return nullptr;
    }

    /* The records kept: every card but the skipped ones, and of these the
     * COMMENT cards, whose texts the comments give. */
    tembra_header_ptr header(new tembra_header());
    header->records.reserve(count > 0 ? (size_t)count : 0);
    char card[FLEN_CARD];
    for (int n = 1; n <= count; n++) {
        if (ffgrec(file, n, card, &status) == 0 && (!tembra_ignore_card(card) || tembra_is_skipped_comment(card))) {
            header->records.push_back(tembra_ignore_card(card) ? *tembra_parse_skipped_comment(card)
                                                               : *tembra_parse_card(card));
            if (n < count)
                status = tembra_read_long_string(file, n, &header->records.back());
        }
        if (status) {
            tembra_report_status(TEMBRA_SITE_HEADER_CARD, status, failure);
            return nullptr;
        }
    }
    return header;
}

/* The END card, as CFITSIO writes it. */
static std::string tembra_end_card()
{
    return std::string("END").append(TEMBRA_CARD_COLUMNS - 3, ' ');
}

/* The cards of the open HDU as the file stores them, TEMBRA_CARD_COLUMNS
 * each, through its END card: the blank cards before END that CFITSIO
 * leaves out of the header's count, and a long string as its CONTINUE
 * cards. Returns 0 where the header's bytes cannot be had or hold no END
 * card. ffghadll: fits_get_hduaddrll; ffmbyt and ffgbyt: CFITSIO's move
 * to a byte of the file and read of its bytes. */
static int tembra_read_file_cards(fitsfile *file, std::vector<std::string> *cards)
{
    const size_t columns = TEMBRA_CARD_COLUMNS;
    const std::string end_card = tembra_end_card();
    LONGLONG header_start = 0;
    LONGLONG data_start = 0;
    LONGLONG data_end = 0;
    int status = 0;
    if (ffghadll(file, &header_start, &data_start, &data_end, &status) || data_start <= header_start)
        return 0;
    std::string bytes((size_t)(data_start - header_start), ' ');
    if (ffmbyt(file, header_start, REPORT_EOF, &status) || ffgbyt(file, (LONGLONG)bytes.size(), &bytes[0], &status))
        return 0;
    for (size_t at = 0; at + columns <= bytes.size(); at += columns) {
        cards->push_back(bytes.substr(at, columns));
        if (bytes.compare(at, 8, end_card, 0, 8) == 0)
            return 1;
    }
    cards->clear();
    return 0;
}

/* The cards CFITSIO counts in the open header, TEMBRA_CARD_COLUMNS each,
 * and an END card: the cards of a header CFITSIO made in memory. Blank
 * cards at the end are left out, as room for keywords that a file's
 * header does not count. ffgrec: fits_read_record. Returns a status. */
static int tembra_read_counted_cards(fitsfile *file, std::vector<std::string> *cards)
{
    const size_t columns = TEMBRA_CARD_COLUMNS;
    int status = 0;
    int count = 0;
    char card[FLEN_CARD];
    ffghsp(file, &count, NULL, &status);
    for (int n = 1; status == 0 && n <= count; n++) {
        if (ffgrec(file, n, card, &status) == 0) {
            cards->push_back(card);
            cards->back().resize(columns, ' ');
        }
    }
    while (!cards->empty() && cards->back().find_first_not_of(' ') == std::string::npos)
        cards->pop_back();
    cards->push_back(tembra_end_card());
    return status;
}

/* Whether a record is that of a blank card. */
static bool tembra_blank_record(const tembra_parsed_card &record)
{
    return record.name.empty() && record.value.empty() && record.comment.empty();
}

/* The cards of the image that the open HDU holds tile-compressed, as
 * CFITSIO converts the table's header to the image's (as its
 * fits_convert_hdr2str does): into an image extension of a file in memory,
 * so that the image header is an extension's, as the file holds it. */
static tembra_header_ptr tembra_read_compressed_cards(fitsfile *file, bool stored_cards, tembra_failure *failure)
{
    fitsfile *created = NULL;
    int status = 0;
    /* ffinit: fits_create_file; ffcrim: fits_create_img; ffcrhd:
     * fits_create_hdu. */
    ffinit(&created, "mem://", &status);
    const tembra_fits_file image(status ? NULL : created);
    if (status || ffcrim(image.get(), BYTE_IMG, 0, NULL, &status) || ffcrhd(image.get(), &status) ||
        fits_img_decompress_header(file, image.get(), &status)) {
        tembra_report_status(TEMBRA_SITE_HEADER_CARD, status, failure);
        return nullptr;
    }
    tembra_header_ptr header = tembra_read_cards(image.get(), failure);
    /* CFITSIO's conversion keeps the table's room for keywords as blank
     * cards at the end, which the table's own header does not count. */
    while (header && !header->records.empty() && tembra_blank_record(header->records.back()))
        header->records.pop_back();
    if (header && stored_cards && (status = tembra_read_counted_cards(image.get(), &header->cards)) != 0) {
        tembra_report_status(TEMBRA_SITE_HEADER_CARD, status, failure);
        return nullptr;
    }
    return header;
}

tembra_header_ptr tembra_read_header(const tembra_name &name, const tembra_file_lock &lock, bool stored_cards,
                                     tembra_failure *failure)
{
    tembra_fits_file file = tembra_open_reader(name, lock, TEMBRA_SITE_HEADER_OPEN, failure);
    if (!file)
        return nullptr;
    int status = 0;
    /* A tile-compressed image shows its own header, not its table's. */
    const bool compressed = fits_is_compressed_image(file.get(), &status);
    tembra_header_ptr header = compressed ? tembra_read_compressed_cards(file.get(), stored_cards, failure)
                                          : tembra_read_cards(file.get(), failure);
    if (!header)
        return nullptr;
    if (stored_cards && !compressed && !tembra_read_file_cards(file.get(), &header->cards) &&
        (status = tembra_read_counted_cards(file.get(), &header->cards)) != 0) {
        tembra_report_status(TEMBRA_SITE_HEADER_CARD, status, failure);
        return nullptr;
    }
    status = tembra_close_fits(std::move(file), status);
    if (status) {
        tembra_report_status(TEMBRA_SITE_READ_CLOSE, status, failure);
        return nullptr;
    }
    return header;
}

/* ---- Opening and closing for writing ----------------------------------- */

/* The ones' complement modulus of FITS checksums. */
static const uint64_t tembra_checksum_modulus = 0xffffffffull;

/* The ones' complement sum, as FITS checksums add them, of the 32-bit words
 * of the open HDU's data unit that hold the runs of a box write, read from
 * the file written once CFITSIO has flushed it; 0 when they cannot be read.
 * ffghadll: fits_get_hduaddrll. */
static int tembra_box_sum(fitsfile *file, const tembra_writing *writing, uint64_t *sum)
{
    int descriptor = writing->temporary_descriptor >= 0 ? writing->temporary_descriptor : writing->lock.descriptor();
    LONGLONG header_start = 0;
    LONGLONG data_start = 0;
    LONGLONG data_end = 0;
    int status = 0;
    if (descriptor < 0 || tembra_flush_announced(file, *writing, &status) ||
        ffghadll(file, &header_start, &data_start, &data_end, &status))
        return 0;
    uint64_t total = 0;
    std::vector<unsigned char> words;
    for (const tembra_extent &run : writing->box) {
        /* Runs lie more than a word apart, so no word is counted twice. */
        off_t start = run.offset / 4 * 4;
        off_t end = (run.offset + run.length + 3) / 4 * 4;
        words.resize((size_t)(end - start));
        if (pread(descriptor, words.data(), words.size(), (off_t)data_start + start) != (ssize_t)words.size())
            return 0;
        for (size_t k = 0; k < words.size(); k += 4)
            total += (uint64_t)words[k] << 24 | (uint64_t)words[k + 1] << 16 | (uint64_t)words[k + 2] << 8 | words[k + 3];
        total = total % tembra_checksum_modulus;
    }
    *sum = total;
    return 1;
}

/* The open HDU's DATASUM; 0 when it has none that reads as a number. ffgkys:
 * fits_read_key_str. */
static int tembra_read_datasum(fitsfile *file, uint64_t *datasum)
{
    char value[FLEN_VALUE];
    int status = 0;
    if (ffgkys(file, "DATASUM", value, NULL, &status))
        return 0;
    char *end = NULL;
    unsigned long long number = strtoull(value, &end, 10);
    if (end == value || *end != '\0' || number > tembra_checksum_modulus)
        return 0;
    *datasum = number;
    return 1;
}

/* Brings CHECKSUM and DATASUM up to date after a write. A write that
 * replaced the data unit computes both (ffpcks: fits_write_chksum); one
 * that changed only the header keeps DATASUM as it is, right or wrong, so
 * that a checksum never certifies damage it did not see (ffupck:
 * fits_update_chksum); a box write adds to DATASUM the change of the box's
 * words, without reading the rest of the data. */
static void tembra_update_checksums(fitsfile *file, const tembra_writing *writing, int *status)
{
    uint64_t datasum = 0;
    if (*status || writing->replaces_data || !tembra_read_datasum(file, &datasum)) {
        ffpcks(file, status);
        return;
    }
    if (!writing->box.empty()) {
        uint64_t after = 0;
        uint64_t sum = 0;
        if (writing->box_summed && tembra_box_sum(file, writing, &after))
            sum = (datasum + after + (tembra_checksum_modulus - writing->box_sum)) % tembra_checksum_modulus;
        /* A sum of 0 is all zeros or its ones' complement twin: only the
         * whole data unit tells. */
        if (sum == 0) {
            ffpcks(file, status);
            return;
        }
        std::string text = std::to_string(sum);
        ffmkys(file, "DATASUM", text.c_str(), "&", status);
    }
    ffupck(file, status);
}

int tembra_has_checksum(fitsfile *file)
{
    char card[FLEN_CARD];
    int status = 0;
    if (ffgcrd(file, "CHECKSUM", card, &status) == 0)
        return 1;
    status = 0;
    return ffgcrd(file, "DATASUM", card, &status) == 0;
}

int tembra_text_cards(size_t length)
{
    /* Quotes are doubled, and every card after the first holds at least 60
     * characters of the quoted text; the first may hold none. */
    size_t quoted = 2 * length + 2;
    size_t cards = 2 + quoted / 60;
    return cards > (size_t)INT_MAX ? INT_MAX : (int)cards;
}

/* Creates the file of a write that makes it anew or finds it missing, in
 * the temporary that replaces its name: the image the write asks for, or
 * for an append an empty primary HDU that the image follows. 0 once the
 * failure is reported. ffcrim: fits_create_img; ffplsw:
 * fits_write_key_longwarn. */
static int tembra_create_for_write(tembra_writing *writing, bool appends_to_new, tembra_failure *failure)
{
    const tembra_write_name &name = writing->name;
    const char *filename = name.parsed.given.c_str();
    /* A missing file may stand for the compressed one CFITSIO would open in
     * its place, whose headers are checked all the same. */
    int status = name.anew ? 0 : tembra_check_file(name.parsed, -1);
    if (status) {
        tembra_report_open(TEMBRA_SITE_WRITE_OPEN, status, filename, failure);
        return 0;
    }
    status = tembra_begin_create(name, writing);
    if (status == TEMBRA_WRITE_INTERRUPTED) {
        tembra_report_interrupted(filename, TEMBRA_SITE_WRITE_OPEN, failure);
        return 0;
    }
    if (status == 0)
        writing->file = tembra_create_fits(writing->open_name.c_str(), &status);
    if (status) {
        tembra_report_status(TEMBRA_SITE_CREATE_FILE, status, failure);
        return 0;
    }
    writing->appends = appends_to_new;
    fitsfile *file = writing->file.get();
    /* Asked to compress the image, CFITSIO makes an empty primary HDU
     * and the image after it. */
    if (!appends_to_new && writing->compresses)
        tembra_request_compression(file, writing->compression, writing->bitpix, writing->axes, &status);
    if (appends_to_new ? ffcrim(file, BYTE_IMG, 0, NULL, &status)
                       : ffcrim(file, writing->bitpix, (int)writing->axes.size(), writing->axes.data(), &status)) {
        tembra_report_status(TEMBRA_SITE_CREATE_IMAGE, status, failure);
        return 0;
    }
    if (ffplsw(file, &status)) {
        tembra_report_status(TEMBRA_SITE_CREATE_NOTICE, status, failure);
        return 0;
    }
    return 1;
}

/* Opens the existing file of a write at its HDU, where tembra_begin_write
 * says, and for an append puts the new image extension after the file's
 * last HDU. 0 once the failure is reported. */
static int tembra_open_for_write(tembra_writing *writing, int replaces_data, tembra_failure *failure)
{
    const char *filename = writing->name.parsed.given.c_str();
    int status = 0;
    if (!writing->file) {
        /* CHECKSUM and DATASUM may be added when the HDU holds either. */
        const int added_cards = writing->added_cards > 0 ? writing->added_cards + 2 : 0;
        status = tembra_begin_write(writing->name, replaces_data, added_cards, writing);
        if (status == 0)
            writing->file = tembra_open_fits(writing->open_name.c_str(), READWRITE, &status);
        if (status) {
            tembra_report_begin(status, *writing, TEMBRA_SITE_WRITE_OPEN, filename, failure);
            return 0;
        }
    }
    /* ffcrim puts the new image extension after the file's last HDU; a
     * compressed image that replaces an HDU keeps the cards of the old one
     * (ffucrd: fits_update_card; ffprec: fits_write_record). */
    fitsfile *file = writing->file.get();
    if (writing->appends && writing->compresses)
        tembra_request_compression(file, writing->compression, writing->bitpix, writing->axes, &status);
    if (writing->appends && !writing->makes_table &&
        ffcrim(file, writing->bitpix, (int)writing->axes.size(), writing->axes.data(), &status)) {
        tembra_report_status(TEMBRA_SITE_CREATE_IMAGE, status, failure);
        return 0;
    }
    for (const std::string &card : writing->kept_cards) {
        char copy[FLEN_CARD];
        char keyword[FLEN_KEYWORD];
        int length = 0;
        snprintf(copy, sizeof copy, "%s", card.c_str());
        ffgknm(copy, keyword, &length, &status);
        if (tembra_commentary_keyword(tembra_keyword_name(keyword).c_str()))
            ffprec(file, copy, &status);
        else
            ffucrd(file, keyword, copy, &status);
    }
    if (!writing->kept_cards.empty())
        ffrdef(file, &status);
    if (status) {
        tembra_report_status(TEMBRA_SITE_CREATE_IMAGE, status, failure);
        return 0;
    }
    return 1;
}

void tembra_open_write(tembra_writing *writing, int replaces_data, tembra_failure *failure)
{
    writing->checksummed = 0;
    const tembra_write_name &name = writing->name;
    /* Only a whole image is appended, or compressed as the name asks. */
    if (*failure || tembra_refuse_write_name(name, TEMBRA_SITE_WRITE_OPEN, failure) ||
        (!replaces_data && tembra_refuse_append(name.parsed, TEMBRA_SITE_WRITE_OPEN, failure)) ||
        (!replaces_data && tembra_refuse_compression(name, TEMBRA_SITE_WRITE_OPEN, failure)) ||
        tembra_refuse_compression_request(name, TEMBRA_SITE_WRITE_OPEN, failure))
        return;
    if (!name.compression.empty()) {
        writing->compresses = true;
        writing->compression = tembra_compression();
        writing->compression.request = name.compression;
    }
    /* Only a plain name of a missing file creates it, and for a whole image
     * `name.fits[1]` or `name.fits[+]`: an empty primary HDU and the image
     * after it. Any other name that selects an HDU names a file that must
     * exist. A leading ! makes the file anew. */
    writing->interrupted = failure->interrupted;
    const bool appends_to_new =
        replaces_data && (name.number == 1 || name.appends || (writing->makes_table && name.selection.empty()));
    if (name.anew || ((name.selection.empty() || appends_to_new) && access(name.path.c_str(), F_OK) != 0)) {
        if (!tembra_create_for_write(writing, appends_to_new, failure)) {
            tembra_abandon_write(writing);
            return;
        }
        if (!writing->appends)
            return;
    }
    if (!tembra_open_for_write(writing, replaces_data, failure)) {
        tembra_abandon_write(writing);
        return;
    }
    fitsfile *file = writing->file.get();
    writing->checksummed = tembra_has_checksum(file);
    writing->replaces_data = replaces_data;
    if (writing->checksummed && !writing->box.empty())
        writing->box_summed = tembra_box_sum(file, writing, &writing->box_sum);
}

void tembra_close_write(tembra_writing *writing, int status, tembra_site_id site, tembra_failure *failure)
{
    /* A write that failed, or that changed nothing, puts back the bytes of
     * its journal, or drops its copy: the file stays as it was. */
    if (*failure || (!writing->changes && status == 0)) {
        tembra_abandon_write(writing);
        return;
    }
    /* Like every CFITSIO routine but the close, the checksum routines do
     * nothing after a failure. They read the data unit through CFITSIO's
     * buffers, which may write what they held before the journal hears of
     * it. */
    fitsfile *file = writing->file.get();
    if (writing->checksummed && !writing->journal.name.empty())
        tembra_flush_announced(file, *writing, &status);
    if (writing->checksummed)
        tembra_update_checksums(file, writing, &status);
    status = tembra_finish_write(writing, status);
    if (status)
        tembra_report_status(site, status, failure);
}

/* ---- Deleting a keyword -------------------------------------------------- */

/* Deleting a keyword moves the cards after it up inside the header's
 * blocks: the file keeps its length, and is written in place. */
void tembra_delete_keyword(tembra_writing *writing, const char *keyword, tembra_failure *failure)
{
    const tembra_write_name &target = writing->name;
    const char *filename = target.parsed.given.c_str();
    if (*failure || tembra_refuse_write_name(target, TEMBRA_SITE_DELETE_OPEN, failure) ||
        tembra_refuse_append(target.parsed, TEMBRA_SITE_DELETE_OPEN, failure) ||
        tembra_refuse_compression(target, TEMBRA_SITE_DELETE_OPEN, failure))
        return;
    int status = 0;

    /* A keyword is deleted from an existing file only. */
    writing->interrupted = failure->interrupted;
    status = target.anew ? FILE_NOT_OPENED : tembra_begin_write(target, 0, 0, writing);
    if (status == 0)
        writing->file = tembra_open_fits(writing->open_name.c_str(), READWRITE, &status);
    if (status) {
        tembra_report_begin(status, *writing, TEMBRA_SITE_DELETE_OPEN, filename, failure);
        tembra_abandon_write(writing);
        return;
    }
    fitsfile *file = writing->file.get();
    std::string name = tembra_keyword_name(keyword);
    if (tembra_forbidden(name.c_str()) || tembra_syntax_keyword(name.c_str()) ||
        (fits_is_compressed_image(file, &status) && tembra_compression_keyword(name.c_str()))) {
        tembra_fail(failure, TEMBRA_SITE_DELETE_FORBIDDEN, 0, 0, keyword);
        tembra_abandon_write(writing);
        return;
    }
    /* A wildcard would delete whichever keyword it matches first. */
    status = tembra_check_keyword(name.c_str(), 0);
    if (status) {
        tembra_report_status(TEMBRA_SITE_DELETE_KEY, status, failure);
        tembra_abandon_write(writing);
        return;
    }
    /* Deleting a checksum keyword is asking for the checksums to go, so
     * they are not written anew. */
    writing->checksummed = tembra_has_checksum(file) && strcasecmp(name.c_str(), "CHECKSUM") != 0 &&
                           strcasecmp(name.c_str(), "DATASUM") != 0;
    /* A failed deletion is reported after the close, which keeps its
     * status and so leaves the file as it was. */
    ffdkey(file, name.c_str(), &status);
    tembra_close_write(writing, status, TEMBRA_SITE_DELETE_KEY, failure);
}
