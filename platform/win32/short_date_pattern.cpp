/*
 * Splits a Windows short-date picture into pieces (text, day, month, year, other) and hands them
 * with the first character of the decimal separator to locale_from_date_pieces. An empty separator
 * text gives '.'. When that call yields no locale, the US format is returned with the separator
 * applied. Otherwise date_leading_zeros is set from the padded day and month fields.
 */
#include "platform/win32/short_date_pattern.h"

#include <cstddef>
#include <vector>

namespace nm::win32 {

namespace {

// Neighbouring text joins one Text piece; a new piece starts only when the last piece is a field
// or there are no pieces yet.
void add_text(std::vector<DatePiece>& pieces, std::string_view text) {
    if (pieces.empty() || pieces.back().kind != DatePiece::Text)
        pieces.push_back(DatePiece::literal({}));
    pieces.back().text += text;
}

}  // namespace

LocaleFormat locale_from_pictures(std::string_view decimal, std::string_view short_date) {
    const char decimal_separator = decimal.empty() ? '.' : decimal.front();
    std::vector<DatePiece> pieces;
    for (std::size_t i = 0; i < short_date.size();) {
        const char c = short_date[i];
        if (c == '\'') {
            // A quoted literal; two quotes in a row are one quote.
            const auto close = short_date.find('\'', i + 1);
            // A quote with no closing partner takes the rest of the picture as its text.
            const std::size_t end = close == std::string_view::npos ? short_date.size() : close;
            add_text(pieces,
                     end == i + 1 ? std::string_view("'") : short_date.substr(i + 1, end - i - 1));
            // Steps past the closing quote, or stops at the end when the quote was never closed.
            i = end == short_date.size() ? end : end + 1;
            continue;
        }
        if (c == 'd' || c == 'M' || c == 'y' || c == 'g') {
            std::size_t length = 0;
            // Counts the run of one letter, so "dd" has length 2 and "yyyy" length 4.
            while (i < short_date.size() && short_date[i] == c) {
                ++length;
                ++i;
            }
            // 'g' counts as other at any length; 'd' does so only from three letters on.
            if (c == 'g' || (c == 'd' && length > 2)) {
                // An era, or the weekday ("ddd", "dddd").
                pieces.push_back(DatePiece::other());
            } else if (c == 'd') {
                pieces.push_back(DatePiece::day(length == 2));
            } else if (c == 'M') {
                // Padded only for exactly "MM"; numeric for "M" and "MM", so "MMM" is a month
                // name.
                pieces.push_back(DatePiece::month(length == 2, length <= 2));
            } else {
                // The flag is true for "y" and "yy".
                pieces.push_back(DatePiece::year(length <= 2));
            }
            continue;
        }
        // Any other byte becomes one character of text.
        add_text(pieces, short_date.substr(i, 1));
        ++i;
    }
    if (auto locale = locale_from_date_pieces(decimal_separator, pieces)) {
        // One flag for both fields: a padded day or month pads both.
        bool day_padded = false;
        bool month_padded = false;
        for (const DatePiece& piece : pieces) {
            if (piece.kind == DatePiece::Day && piece.padded) day_padded = true;
            if (piece.kind == DatePiece::Month && piece.padded && piece.numeric)
                month_padded = true;
        }
        // Example: "d.MM.yyyy" has an unpadded day but a padded numeric month, so the flag becomes
        // true.
        locale->date_leading_zeros = day_padded || month_padded;
        return *locale;
    }
    LocaleFormat us = LocaleFormat::us();
    us.decimal_separator = decimal_separator;
    return us;
}

}  // namespace nm::win32
