#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are the valid and edge-case inputs of the unit tests. Run it again
after changing it and commit what it writes; inputs that a fuzzer found are
added to the corpus folders by hand, under a name that says what they are.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Hexadecimal texts as typed into the input boxes.
hex_texts = {
    "empty": "",
    "prefix_only": "0x",
    "sign_only": "-",
    "prefix_sign": "0x-",
    "prefix_negative": "0x-1A",
    "eight_digits": "FFFFFFFF",
    "mixed_case": "1a2B",
    "leading_zeros": "0x0000FFFF",
    "most_negative": "-80000000",
    "negative_max": "-FFFFFFFF",
    "upper_case_prefix": "0X1A",
    "sign_before_prefix": "-0x1A",
    "nine_digits": "123456789",
    "prefix_nine_digits": "0x123456789",
    "space_before": " 12",
    "plus_sign": "+12",
    "double_prefix": "0x0x1",
    "line_end": "12\n",
    "zero_inside": "1\x002",
    "byte_above_127": "\xc1",
    "bytes_above_127_after_digit": "9\xff\x80",
}
for name, text in hex_texts.items():
    write("parse_hex", name, text)


# user.ind files. The first byte's lowest bit answers the delete question.
def long_lines(extra):
    text = ""
    for i in range(45):
        text += "0001F800 " + chr(ord("A") + i % 26) * 46 + "\r\n"
    return text + "1 " + "n" * (28 + extra) + "\r\n"


sixty = "".join("A%d name%d\n" % (i, i) for i in range(60)) + "\n"
forty_nine = "".join("1 e%d\r\n" % i for i in range(49))
user_files = {
    "empty": "",
    "crlf": "80 one\r\n1F800 two\r\n",
    "lf": "80 one\n1F800 two\n",
    "mixed_no_final_line_end": "1 a\n2 b\r\n3 c",
    "blank_lines": "\r\n1 a\r\n\r\n\n2 b\n\n",
    "spaces_around": "   10   my  name  \r\n",
    "nine_digit_first_word": "123456789 abc\r\n",
    "eight_digits": "FFFFFFFF top\r\n",
    "prefix_and_sign": "0x-1 minus\r\n- zero\r\n",
    "name_46": "1 " + "q" * 46 + "\r\n",
    "name_47": "1 " + "x" * 47 + "\r\n",
    "long_name_bad_value": "G " + "x" * 47 + "\r\n",
    "standard_name_duplicates": "0 Standard PSX-EXE index\r\n1 d\r\n2 d\r\n",
    "tab_in_name": "5 \tx\r\n",
    "tab_as_separator": "1\tab\r\n",
    "spaces_only_line": "   \r\n",
    "spaces_after_blank_lines": "1 a\r\n\r\n\n \r\n",
    "value_only_line": "1 a\n\n2\n",
    "value_and_spaces": "1 a\r\n2 b\r\n  3    \r\n",
    "eight_digits_only": "12345678\r\n",
    "bad_value_yes": "G a\r\n",
    "bad_value_no": "H a\r\n",
    "bad_value_fourth": "1 a\n2 b\n\n3 c\n0X1 d",
    "cr_inside_and_at_end_of_name": "1 a\rb\r\n2 c\r\r\n3 d\r",
    "sixty_short_lines": sixty,
    "forty_nine_then_spaces_line": forty_nine + "   \r\n",
    "forty_nine_then_kept_lines": forty_nine + "\r\r\n \r\nG bad\n",
    "size_2597": long_lines(0),
    "size_2598": long_lines(1),
    "size_2598_blank_lines": "1 a\r\n" + "\n" * 2593,
}
assert len(user_files["size_2597"]) == 2597 and len(user_files["size_2598"]) == 2598
assert len(user_files["size_2598_blank_lines"]) == 2598
for name, text in user_files.items():
    write("user_index", name, text)


# PS-X EXE files: identifier with its zero byte at 0, load address at 24.
def exe(load_address, size=31, identifier=b"PS-X EXE\0"):
    data = bytearray(max(size, 28))
    data[0:len(identifier)] = identifier
    data[24:28] = struct.pack("<I", load_address)
    return bytes(data[:size])


exe_files = {
    "valid_31": exe(0x80010000),
    "valid_64": exe(0x80010000, 64),
    "short_30": exe(0x80010000, 30),
    "header_only_28": exe(0x80010000, 28),
    "identifier_only": exe(0, 9),
    "empty": b"",
    "lower_case_identifier": exe(0x80010000, 31, b"ps-x exe\0"),
    "nonzero_ninth_byte": exe(0x80010000, 31, b"PS-X EXE!"),
    "load_80000800": exe(0x80000800),
    "load_800007ff": exe(0x800007FF),
    "load_80ffffff": exe(0x80FFFFFF),
    "load_00010000": exe(0x00010000),
}
for name, data in exe_files.items():
    write("psx_exe", name, data)
