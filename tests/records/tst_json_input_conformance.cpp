#include "records/json_input.h"

#include <QTest>

#include <cstddef>

using namespace vandrel;

// The public JSON parsing conformance cases (JSONTestSuite's test_parsing set): every text a
// parser must accept, every text it must refuse, and the few it may treat either way where
// this parser has made its choice. The inputs are written out here, byte for byte.

namespace {

// The bytes of a literal, embedded NUL bytes included.
template <std::size_t N> QByteArray literalBytes(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N - 1));
}

std::optional<Json> nlohmannParse(const QByteArray& text)
{
    Json parsed = Json::parse(text.constBegin(), text.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

QString shownValue(const std::optional<Json>& value)
{
    return value ? QString::fromStdString(value->dump()) : QStringLiteral("<refused>");
}

} // namespace

class TestJsonInputConformance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mustAccept_data();
    void mustAccept();
    void mustRefuse_data();
    void mustRefuse();
    void eitherWay_data();
    void eitherWay();
    void nulByteRefusesTheWholeText_data();
    void nulByteRefusesTheWholeText();
    void nulCharacterInDecodedTextIsRefused();
};

void TestJsonInputConformance::mustAccept_data()
{
    QTest::addColumn<QByteArray>("text");
    const auto row = [](const char* name, const QByteArray& text) { QTest::newRow(name) << text; };

    row("y_array_arraysWithSpaces", "[[]   ]");
    row("y_array_empty-string", R"([""])");
    row("y_array_empty", "[]");
    row("y_array_ending_with_newline", "[\"a\"]\n");
    row("y_array_false", "[false]");
    row("y_array_heterogeneous", R"([null, 1, "1", {}])");
    row("y_array_null", "[null]");
    row("y_array_with_1_and_newline", "[1\n]");
    row("y_array_with_leading_space", " [1]");
    row("y_array_with_several_null", "[1,null,null,null,2]");
    row("y_array_with_trailing_space", "[2] ");
    row("y_number", "[123e65]");
    row("y_number_0e+1", "[0e+1]");
    row("y_number_0e1", "[0e1]");
    row("y_number_after_space", "[ 4]");
    row("y_number_double_close_to_zero",
        "[-0.000000000000000000000000000000000000000000000000000000000000000000000000000001]\n");
    row("y_number_int_with_exp", "[20e1]");
    row("y_number_minus_zero", "[-0]");
    row("y_number_negative_int", "[-123]");
    row("y_number_negative_one", "[-1]");
    row("y_number_negative_zero", "[-0]");
    row("y_number_real_capital_e", "[1E22]");
    row("y_number_real_capital_e_neg_exp", "[1E-2]");
    row("y_number_real_capital_e_pos_exp", "[1E+2]");
    row("y_number_real_exponent", "[123e45]");
    row("y_number_real_fraction_exponent", "[123.456e78]");
    row("y_number_real_neg_exp", "[1e-2]");
    row("y_number_real_pos_exponent", "[1e+2]");
    row("y_number_simple_int", "[123]");
    row("y_number_simple_real", "[123.456789]");
    row("y_object", R"({"asd":"sdf", "dfg":"fgh"})");
    row("y_object_basic", R"({"asd":"sdf"})");
    row("y_object_duplicated_key", R"({"a":"b","a":"c"})");
    row("y_object_duplicated_key_and_value", R"({"a":"b","a":"b"})");
    row("y_object_empty", "{}");
    row("y_object_empty_key", R"({"":0})");
    row("y_object_escaped_null_in_key", R"({"foo\u0000bar": 42})");
    row("y_object_extreme_numbers", R"({ "min": -1.0e+28, "max": 1.0e+28 })");
    row("y_object_long_strings", R"({"x":[{"id": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}], )"
                                 R"("id": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})");
    row("y_object_simple", R"({"a":[]})");
    row("y_object_string_unicode",
        R"({"title":"\u041f\u043e\u043b\u0442\u043e\u0440\u0430 \u0417\u0435\u043c\u043b\u0435\u043a\u043e\u043f\u0430" })");
    row("y_object_with_newlines", "{\n\"a\": \"b\"\n}");
    row("y_string_1_2_3_bytes_UTF-8_sequences", R"(["\u0060\u012a\u12AB"])");
    row("y_string_accepted_surrogate_pair", R"(["\uD801\udc37"])");
    row("y_string_accepted_surrogate_pairs", R"(["\ud83d\ude39\ud83d\udc8d"])");
    row("y_string_allowed_escapes", R"(["\"\\\/\b\f\n\r\t"])");
    row("y_string_backslash_and_u_escaped_zero", R"(["\\u0000"])");
    row("y_string_backslash_doublequotes", R"(["\""])");
    row("y_string_comments", R"(["a/*b*/c/*d//e"])");
    row("y_string_double_escape_a", R"(["\\a"])");
    row("y_string_double_escape_n", R"(["\\n"])");
    row("y_string_escaped_control_character", R"(["\u0012"])");
    row("y_string_escaped_noncharacter", R"(["\uFFFF"])");
    row("y_string_in_array", R"(["asd"])");
    row("y_string_in_array_with_leading_space", R"([ "asd"])");
    row("y_string_last_surrogates_1_and_2", R"(["\uDBFF\uDFFF"])");
    row("y_string_nbsp_uescaped", R"(["new\u00A0line"])");
    row("y_string_nonCharacterInUTF-8_U+10FFFF", "[\"\xF4\x8F\xBF\xBF\"]");
    row("y_string_nonCharacterInUTF-8_U+FFFF", "[\"\xEF\xBF\xBF\"]");
    row("y_string_null_escape", R"(["\u0000"])");
    row("y_string_one-byte-utf-8", R"(["\u002c"])");
    row("y_string_pi", "[\"\xCF\x80\"]");
    row("y_string_reservedCharacterInUTF-8_U+1BFFF", "[\"\xF0\x9B\xBF\xBF\"]");
    row("y_string_simple_ascii", R"(["asd "])");
    row("y_string_space", R"(" ")");
    row("y_string_surrogates_U+1D11E_MUSICAL_SYMBOL_G_CLEF", R"(["\uD834\uDd1e"])");
    row("y_string_three-byte-utf-8", R"(["\u0821"])");
    row("y_string_two-byte-utf-8", R"(["\u0123"])");
    row("y_string_u+2028_line_sep", "[\"\xE2\x80\xA8\"]");
    row("y_string_u+2029_par_sep", "[\"\xE2\x80\xA9\"]");
    row("y_string_uEscape", R"(["\u0061\u30af\u30EA\u30b9"])");
    row("y_string_uescaped_newline", R"(["new\u000Aline"])");
    row("y_string_unescaped_char_delete", "[\"\x7F\"]");
    row("y_string_unicode", R"(["\uA66D"])");
    row("y_string_unicodeEscapedBackslash", R"(["\u005C"])");
    row("y_string_unicode_2", "[\"\xE2\x8D\x82\xE3\x88\xB4\xE2\x8D\x82\"]");
    row("y_string_unicode_U+10FFFE_nonchar", R"(["\uDBFF\uDFFE"])");
    row("y_string_unicode_U+1FFFE_nonchar", R"(["\uD83F\uDFFE"])");
    row("y_string_unicode_U+200B_ZERO_WIDTH_SPACE", R"(["\u200B"])");
    row("y_string_unicode_U+2064_invisible_plus", R"(["\u2064"])");
    row("y_string_unicode_U+FDD0_nonchar", R"(["\uFDD0"])");
    row("y_string_unicode_U+FFFE_nonchar", R"(["\uFFFE"])");
    row("y_string_unicode_escaped_double_quote", R"(["\u0022"])");
    row("y_string_utf8", "[\"\xE2\x82\xAC\xF0\x9D\x84\x9E\"]");
    row("y_string_with_del_character", "[\"a\x7F"
                                       "a\"]");
    row("y_structure_lonely_false", "false");
    row("y_structure_lonely_int", "42");
    row("y_structure_lonely_negative_real", "-0.1");
    row("y_structure_lonely_null", "null");
    row("y_structure_lonely_string", R"("asd")");
    row("y_structure_lonely_true", "true");
    row("y_structure_string_empty", R"("")");
    row("y_structure_trailing_newline", "[\"a\"]\n");
    row("y_structure_true_in_array", "[true]");
    row("y_structure_whitespace_array", " [] ");
}

void TestJsonInputConformance::mustAccept()
{
    QFETCH(QByteArray, text);

    const std::optional<Json> parsed = parseOutsideJson(text);
    QVERIFY(parsed.has_value());
    // Accepted as the library itself reads it: nothing is altered on the way.
    QCOMPARE(shownValue(parsed), shownValue(nlohmannParse(text)));
}

void TestJsonInputConformance::mustRefuse_data()
{
    QTest::addColumn<QByteArray>("text");
    const auto row = [](const char* name, const QByteArray& text) { QTest::newRow(name) << text; };

    row("n_array_1_true_without_comma", "[1 true]");
    row("n_array_a_invalid_utf8", "[a\xE5]");
    row("n_array_colon_instead_of_comma", R"(["": 1])");
    row("n_array_comma_after_close", R"([""],)");
    row("n_array_comma_and_number", "[,1]");
    row("n_array_double_comma", "[1,,2]");
    row("n_array_double_extra_comma", R"(["x",,])");
    row("n_array_extra_close", R"(["x"]])");
    row("n_array_extra_comma", R"(["",])");
    row("n_array_incomplete", R"(["x")");
    row("n_array_incomplete_invalid_value", "[x");
    row("n_array_inner_array_no_comma", "[3[4]]");
    row("n_array_invalid_utf8", "[\xFF]");
    row("n_array_items_separated_by_semicolon", "[1:2]");
    row("n_array_just_comma", "[,]");
    row("n_array_just_minus", "[-]");
    row("n_array_missing_value", R"([   , ""])");
    row("n_array_newlines_unclosed", "[\"a\",\n4\n,1,");
    row("n_array_number_and_comma", "[1,]");
    row("n_array_number_and_several_commas", "[1,,]");
    row("n_array_spaces_vertical_tab_formfeed", "[\"\x0B"
                                                "a\"\\f]");
    row("n_array_star_inside", "[*]");
    row("n_array_unclosed", R"(["")");
    row("n_array_unclosed_trailing_comma", "[1,");
    row("n_array_unclosed_with_new_lines", "[1,\n1\n,1");
    row("n_array_unclosed_with_object_inside", "[{}");
    row("n_incomplete_false", "[fals]");
    row("n_incomplete_null", "[nul]");
    row("n_incomplete_true", "[tru]");
    row("n_multidigit_number_then_00", literalBytes("123\0"));
    row("n_number_++", "[++1234]");
    row("n_number_+1", "[+1]");
    row("n_number_+Inf", "[+Inf]");
    row("n_number_-01", "[-01]");
    row("n_number_-1.0.", "[-1.0.]");
    row("n_number_-2.", "[-2.]");
    row("n_number_-NaN", "[-NaN]");
    row("n_number_.-1", "[.-1]");
    row("n_number_.2e-3", "[.2e-3]");
    row("n_number_0.1.2", "[0.1.2]");
    row("n_number_0.3e+", "[0.3e+]");
    row("n_number_0.3e", "[0.3e]");
    row("n_number_0.e1", "[0.e1]");
    row("n_number_0_capital_E+", "[0E+]");
    row("n_number_0_capital_E", "[0E]");
    row("n_number_0e+", "[0e+]");
    row("n_number_0e", "[0e]");
    row("n_number_1.0e+", "[1.0e+]");
    row("n_number_1.0e-", "[1.0e-]");
    row("n_number_1.0e", "[1.0e]");
    row("n_number_1_000", "[1 000.0]");
    row("n_number_1eE2", "[1eE2]");
    row("n_number_2.e+3", "[2.e+3]");
    row("n_number_2.e-3", "[2.e-3]");
    row("n_number_2.e3", "[2.e3]");
    row("n_number_9.e+", "[9.e+]");
    row("n_number_Inf", "[Inf]");
    row("n_number_NaN", "[NaN]");
    row("n_number_U+FF11_fullwidth_digit_one", "[\xEF\xBC\x91]");
    row("n_number_expression", "[1+2]");
    row("n_number_hex_1_digit", "[0x1]");
    row("n_number_hex_2_digits", "[0x42]");
    row("n_number_infinity", "[Infinity]");
    row("n_number_invalid+-", "[0e+-1]");
    row("n_number_invalid-negative-real", "[-123.123foo]");
    row("n_number_invalid-utf-8-in-bigger-int", "[123\xE5]");
    row("n_number_invalid-utf-8-in-exponent", "[1e1\xE5]");
    row("n_number_invalid-utf-8-in-int", "[0\xE5]\n");
    row("n_number_minus_infinity", "[-Infinity]");
    row("n_number_minus_sign_with_trailing_garbage", "[-foo]");
    row("n_number_minus_space_1", "[- 1]");
    row("n_number_neg_int_starting_with_zero", "[-012]");
    row("n_number_neg_real_without_int_part", "[-.123]");
    row("n_number_neg_with_garbage_at_end", "[-1x]");
    row("n_number_real_garbage_after_e", "[1ea]");
    row("n_number_real_with_invalid_utf8_after_e", "[1e\xE5]");
    row("n_number_real_without_fractional_part", "[1.]");
    row("n_number_starting_with_dot", "[.123]");
    row("n_number_with_alpha", "[1.2a-3]");
    row("n_number_with_alpha_char", "[1.8011670033376514H-308]");
    row("n_number_with_leading_zero", "[012]");
    row("n_object_bad_value", R"(["x", truth])");
    row("n_object_bracket_key", "{[: \"x\"}\n");
    row("n_object_comma_instead_of_colon", R"({"x", null})");
    row("n_object_double_colon", R"({"x"::"b"})");
    row("n_object_emoji", "{\xF0\x9F\x87\xA8\xF0\x9F\x87\xAD}");
    row("n_object_garbage_at_end", R"({"a":"a" 123})");
    row("n_object_key_with_single_quotes", "{key: 'value'}");
    row("n_object_lone_continuation_byte_in_key_and_trailing_comma", "{\"\xB9\":\"0\",}");
    row("n_object_missing_colon", R"({"a" b})");
    row("n_object_missing_key", R"({:"b"})");
    row("n_object_missing_semicolon", R"({"a" "b"})");
    row("n_object_missing_value", R"({"a":)");
    row("n_object_no-colon", R"({"a")");
    row("n_object_non_string_key", "{1:1}");
    row("n_object_non_string_key_but_huge_number_instead", "{9999E9999:1}");
    row("n_object_repeated_null_null", "{null:null,null:null}");
    row("n_object_several_trailing_commas", R"({"id":0,,,,,})");
    row("n_object_single_quote", "{'a':0}");
    row("n_object_trailing_comma", R"({"id":0,})");
    row("n_object_trailing_comment", R"({"a":"b"}/**/)");
    row("n_object_trailing_comment_open", R"({"a":"b"}/**//)");
    row("n_object_trailing_comment_slash_open", R"({"a":"b"}//)");
    row("n_object_trailing_comment_slash_open_incomplete", R"({"a":"b"}/)");
    row("n_object_two_commas_in_a_row", R"({"a":"b",,"c":"d"})");
    row("n_object_unquoted_key", R"({a: "b"})");
    row("n_object_unterminated-value", R"({"a":"a)");
    row("n_object_with_single_string", R"({ "foo" : "bar", "a" })");
    row("n_object_with_trailing_garbage", R"({"a":"b"}#)");
    row("n_single_space", " ");
    row("n_string_1_surrogate_then_escape", R"(["\uD800\"])");
    row("n_string_1_surrogate_then_escape_u", R"(["\uD800\u"])");
    row("n_string_1_surrogate_then_escape_u1", R"(["\uD800\u1"])");
    row("n_string_1_surrogate_then_escape_u1x", R"(["\uD800\u1x"])");
    row("n_string_accentuated_char_no_quotes", "[\xC3\xA9]");
    row("n_string_backslash_00", literalBytes("[\"\\\0\"]"));
    row("n_string_escape_x", R"(["\x00"])");
    row("n_string_escaped_backslash_bad", R"(["\\\"])");
    row("n_string_escaped_ctrl_char_tab", "[\"\\\t\"]");
    row("n_string_escaped_emoji", "[\"\\\xF0\x9F\x8C\x80\"]");
    row("n_string_incomplete_escape", R"(["\"])");
    row("n_string_incomplete_escaped_character", R"(["\u00A"])");
    row("n_string_incomplete_surrogate", R"(["\uD834\uDd"])");
    row("n_string_incomplete_surrogate_escape_invalid", R"(["\uD800\uD800\x"])");
    row("n_string_invalid-utf-8-in-escape", "[\"\\u\xE5\"]");
    row("n_string_invalid_backslash_esc", R"(["\a"])");
    row("n_string_invalid_unicode_escape", R"(["\uqqqq"])");
    row("n_string_invalid_utf8_after_escape", "[\"\\\xE5\"]");
    row("n_string_leading_uescaped_thinspace", R"([\u0020"asd"])");
    row("n_string_no_quotes_with_bad_escape", R"([\n])");
    row("n_string_single_doublequote", R"(")");
    row("n_string_single_quote", "['single quote']");
    row("n_string_single_string_no_double_quotes", "abc");
    row("n_string_start_escape_unclosed", R"([")"
                                          "\\");
    row("n_string_unescaped_ctrl_char", literalBytes("[\"a\0a\"]"));
    row("n_string_unescaped_newline", "[\"new\nline\"]");
    row("n_string_unescaped_tab", "[\"\t\"]");
    row("n_string_unicode_CapitalU", R"("\UA66D")");
    row("n_string_with_trailing_garbage", R"(""x)");
    row("n_structure_100000_opening_arrays", QByteArray(100000, '['));
    row("n_structure_U+2060_word_joined", "[\xE2\x81\xA0]");
    row("n_structure_UTF8_BOM_no_data", "\xEF\xBB\xBF");
    row("n_structure_angle_bracket_.", "<.>");
    row("n_structure_angle_bracket_null", "[<null>]");
    row("n_structure_array_trailing_garbage", "[1]x");
    row("n_structure_array_with_extra_array_close", "[1]]");
    row("n_structure_array_with_unclosed_string", R"(["asd])");
    row("n_structure_ascii-unicode-identifier", "a\xC3\xA5");
    row("n_structure_capitalized_True", "[True]");
    row("n_structure_close_unopened_array", "1]");
    row("n_structure_comma_instead_of_closing_brace", R"({"x": true,)");
    row("n_structure_double_array", "[][]");
    row("n_structure_end_array", "]");
    row("n_structure_incomplete_UTF8_BOM", "\xEF\xBB{}");
    row("n_structure_lone-invalid-utf-8", "\xE5");
    row("n_structure_lone-open-bracket", "[");
    row("n_structure_no_data", "");
    row("n_structure_null-byte-outside-string", literalBytes("[\0]"));
    row("n_structure_number_with_trailing_garbage", "2@");
    row("n_structure_object_followed_by_closing_object", "{}}");
    row("n_structure_object_unclosed_no_value", R"({"":)");
    row("n_structure_object_with_comment", R"({"a":/*comment*/"b"})");
    row("n_structure_object_with_trailing_garbage", R"({"a": true} "x")");
    row("n_structure_open_array_apostrophe", "['");
    row("n_structure_open_array_comma", "[,");
    row("n_structure_open_array_object", QByteArray(R"([{"":)").repeated(50000) + "\n");
    row("n_structure_open_array_open_object", "[{");
    row("n_structure_open_array_open_string", R"(["a)");
    row("n_structure_open_array_string", R"(["a")");
    row("n_structure_open_object", "{");
    row("n_structure_open_object_close_array", "{]");
    row("n_structure_open_object_comma", "{,");
    row("n_structure_open_object_open_array", "{[");
    row("n_structure_open_object_open_string", R"({"a)");
    row("n_structure_open_object_string_with_apostrophes", "{'a'");
    row("n_structure_open_open", R"(["\{["\{["\{["\{)");
    row("n_structure_single_eacute", "\xE9");
    row("n_structure_single_star", "*");
    row("n_structure_trailing_#", R"({"a":"b"}#{})");
    row("n_structure_uescaped_LF_before_string", R"([\u000A""])");
    row("n_structure_unclosed_array", "[1");
    row("n_structure_unclosed_array_partial_null", "[ false, nul");
    row("n_structure_unclosed_array_unfinished_false", "[ true, fals");
    row("n_structure_unclosed_array_unfinished_true", "[ false, tru");
    row("n_structure_unclosed_object", R"({"asd":"asd")");
    row("n_structure_unicode-identifier", "\xC3\xA5");
    row("n_structure_whitespace_U+2060_word_joiner", "[\xE2\x81\xA0]");
    row("n_structure_whitespace_formfeed", "[\x0C]");
}

void TestJsonInputConformance::mustRefuse()
{
    QFETCH(QByteArray, text);
    QCOMPARE(shownValue(parseOutsideJson(text)), QStringLiteral("<refused>"));
}

void TestJsonInputConformance::eitherWay_data()
{
    // Texts a parser may accept or refuse, where this one has chosen: a lone surrogate escape
    // reads as U+FFFD, broken UTF-8 and nesting past the limit are refused, a leading
    // byte-order mark is skipped. The expected value is JSON as nlohmann reads it, or empty.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    const auto row = [](const char* name, const QByteArray& text, const QByteArray& expected) {
        QTest::newRow(name) << text << expected;
    };

    row("i_object_key_lone_2nd_surrogate", R"({"\uDFAA":0})", R"({"\ufffd":0})");
    row("i_string_1st_surrogate_but_2nd_missing", R"(["\uDADA"])", R"(["\ufffd"])");
    row("i_string_1st_valid_surrogate_2nd_invalid", R"(["\uD888\u1234"])", R"(["\ufffd\u1234"])");
    row("i_string_incomplete_surrogate_and_escape_valid", R"(["\uD800\n"])", R"(["\ufffd\n"])");
    row("i_string_incomplete_surrogate_pair", R"(["\uDd1ea"])", R"(["\ufffda"])");
    row("i_string_incomplete_surrogates_escape_valid", R"(["\uD800\uD800\n"])", R"(["\ufffd\ufffd\n"])");
    row("i_string_invalid_lonely_surrogate", R"(["\ud800"])", R"(["\ufffd"])");
    row("i_string_invalid_surrogate", R"(["\ud800abc"])", R"(["\ufffdabc"])");
    row("i_string_inverted_surrogates_U+1D11E", R"(["\uDd1e\uD834"])", R"(["\ufffd\ufffd"])");
    row("i_string_lone_second_surrogate", R"(["\uDFAA"])", R"(["\ufffd"])");
    row("i_string_UTF-16LE_with_BOM", literalBytes("\xFF\xFE[\0\"\0\xE9\0\"\0]\0"), "");
    row("i_string_UTF-8_invalid_sequence", "[\"\xE6\x97\xA5\xD1\x88\xFA\"]", "");
    row("i_string_UTF8_surrogate_U+D800", "[\"\xED\xA0\x80\"]", "");
    row("i_string_invalid_utf-8", "[\"\xFF\"]", "");
    row("i_string_iso_latin_1", "[\"\xE9\"]", "");
    row("i_string_lone_utf8_continuation_byte", "[\"\x81\"]", "");
    row("i_string_not_in_unicode_range", "[\"\xF4\xBF\xBF\xBF\"]", "");
    row("i_string_overlong_sequence_2_bytes", "[\"\xC0\xAF\"]", "");
    row("i_string_overlong_sequence_6_bytes", "[\"\xFC\x83\xBF\xBF\xBF\xBF\"]", "");
    row("i_string_truncated-utf-8", "[\"\xE0\xFF\"]", "");
    row("i_structure_500_nested_arrays", QByteArray(500, '[') + QByteArray(500, ']'), "");
    row("i_structure_UTF-8_BOM_empty_object", "\xEF\xBB\xBF{}", "{}");
}

void TestJsonInputConformance::eitherWay()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);

    const std::optional<Json> parsed = parseOutsideJson(text);
    if (expected.isEmpty())
        QCOMPARE(shownValue(parsed), QStringLiteral("<refused>"));
    else
        QCOMPARE(shownValue(parsed), shownValue(Json::parse(expected.toStdString())));
}

void TestJsonInputConformance::nulByteRefusesTheWholeText_data()
{
    QTest::addColumn<QByteArray>("text");
    const auto row = [](const char* name, const QByteArray& text) { QTest::newRow(name) << text; };

    // Whatever comes before the NUL is a complete value on its own: none of it may pass.
    row("object, then NUL and text", literalBytes("{\"a\":1}\0{\"admin\":true}"));
    row("object, then NUL", literalBytes("{\"a\":1}\0"));
    row("number, then NUL", literalBytes("123\0"));
    row("array, then NULs", literalBytes("[1]\0\0\0"));
    row("string, then NUL and a quote", literalBytes("\"a\"\0\""));
    row("blank, NUL, then a value", literalBytes(" \0{}"));
    row("NUL first", literalBytes("\0{}"));
    row("NUL alone", literalBytes("\0"));
    row("value, blank, NUL", literalBytes("true \n\0"));
    row("NUL inside a string", literalBytes("[\"a\0b\"]"));
    row("NUL after a nested value", literalBytes("{\"a\":{\"b\":[1,2]}}\0]"));
}

void TestJsonInputConformance::nulByteRefusesTheWholeText()
{
    QFETCH(QByteArray, text);
    QCOMPARE(shownValue(parseOutsideJson(text)), QStringLiteral("<refused>"));
}

void TestJsonInputConformance::nulCharacterInDecodedTextIsRefused()
{
    const QString text = QStringLiteral("{\"a\":1}") + QChar(u'\0') + QStringLiteral("tail");
    QCOMPARE(shownValue(parseOutsideJson(text)), QStringLiteral("<refused>"));
    // The escaped form is a character of a string like any other.
    QCOMPARE(shownValue(parseOutsideJson(QStringLiteral(R"({"a":"x\u0000y"})"))),
             QStringLiteral(R"({"a":"x\u0000y"})"));
}

QTEST_GUILESS_MAIN(TestJsonInputConformance)
#include "tst_json_input_conformance.moc"
