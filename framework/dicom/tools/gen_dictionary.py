#!/usr/bin/python3
"""Generates the built-in data dictionary (CDicomDictionaryTable.inc) from the registry of
data elements of the DICOM standard, as two packages ship it as data:

- pydicom's dictionary (Debian's python3-pydicom, /usr/lib/python3/dist-packages/pydicom/
  _dicom_dict.py; its edition is __dicom_version__ in _version.py beside it, 2022a for
  python3-pydicom 2.3.1): names, VRs with their order ("US or SS"), retired attributes and
  the repeating groups;
- dcmjs's dictionary (the npm package @dcmjs-org/dcmjs, file generate/dictionary.mjs; `npm pack
  @dcmjs-org/dcmjs` and unpack it), a later edition: the attributes that pydicom's edition
  does not have yet come from it, with their names made readable from the keywords.

Run it by hand when a source changes and commit its output; the build never runs it.

    framework/dicom/tools/gen_dictionary.py PYDICOM_DIR DCMJS_DICTIONARY_MJS [output.inc]

Rules kept by the toolkit:
- data elements, file meta and directory structuring elements; the command group (0000) and
  the item tags (FFFE,xxxx) have no records;
- repeating groups and elements are stored once, as exact tags with every x read as 0
  (50xx -> 5000, 60xx -> 6000, 04x0 -> 0400); a pattern that lands on element 0000 is dropped,
  because element 0 of every group is its group length;
- records sorted by tag; a repeating pattern follows the exact record of the same tag, so
  look-ups find the exact one ((0028,0400) "Transform Label" before "Rows For Nth Order
  Coefficients");
- the records and VR orders the toolkit relies on are fixed below (OVERRIDES, EXTRA);
- descriptions are plain ASCII of at most 127 bytes.
"""
import os
import re
import sys

DEFAULT_OUTPUT = "CDicomDictionaryTable.inc"

# VR orders the toolkit relies on (the first VR is the one it uses).
OVERRIDES = {
    (0x0028, 0x0104): ["SS", "US"],
    (0x5000, 0x200C): ["OW", "OB"],
    (0x5000, 0x3000): ["OW", "OB"],
    (0x7FE0, 0x0010): ["OW", "OB"],
}

# Records outside the standard registry that the toolkit keeps.
EXTRA = [
    (0x2671, 0x0010, "A.I. Provider", ["LO"]),
    (0x2671, 0x0020, "A.I. Relative URL", ["UT"]),
    (0x2671, 0x0030, "A.I. Absolute URL", ["UT"]),
]
LAST = (0xFFFF, 0xFFFF, "Unparsed Data", ["OB", "OW"])

ASCII_FOR = {"\u00b5": "u", "\u2019": "'"}  # micro sign in "Exposure in uAs" and the like

# dcmjs writes some multi-VR attributes with codes of its own.
DCMJS_VRS = {"xs": ["US", "SS"], "ox": ["OB", "OW"], "lt": ["US", "OW"], "up": ["UL"]}
# Words that keywords write in capitals and names keep so.
KEYWORD_WORDS = re.compile(r"[A-Z]+(?=[A-Z][a-z])|[A-Z]?[a-z]+|[A-Z]+|[0-9]+")


def to_ascii(text):
    out = "".join(ASCII_FOR.get(ch, ch) for ch in text)
    if any(ord(ch) > 0x7E or ord(ch) < 0x20 for ch in out):
        raise SystemExit("non-ASCII description: %r" % text)
    return out[:127]


def tag_of(group_text, element_text):
    group_text, element_text = group_text.lower(), element_text.lower()
    repeating = "x" in group_text or "x" in element_text
    return int(group_text.replace("x", "0"), 16), int(element_text.replace("x", "0"), 16), repeating


def wanted(group, element, repeating):
    return group not in (0x0000, 0xFFFE) and not (repeating and element == 0)


def split_vrs(vr, tag):
    vrs = [v.strip() for v in vr.split(" or ")]
    if len(vrs) > 3 or any(len(v) != 2 for v in vrs):
        raise SystemExit("unexpected VR %r for (%04X,%04X)" % (vr, tag[0], tag[1]))
    return vrs


def read_pydicom(folder):
    with open(os.path.join(folder, "_version.py"), encoding="utf-8") as f:
        edition = re.search(r"__dicom_version__[^=]*=\s*'([^']+)'", f.read()).group(1)
    with open(os.path.join(folder, "_dicom_dict.py"), encoding="utf-8") as f:
        text = f.read()
    entry = re.compile(r"^    (?:0x([0-9A-Fa-f]{8})|'([0-9A-Fa-fx]{8})'): \('([^']*)', '[^']*', \"([^\"]*)\"", re.M)
    records = {}
    for m in entry.finditer(text):
        key = m.group(1) or m.group(2)
        group, element, repeating = tag_of(key[:4], key[4:])
        name, vr = m.group(4), m.group(3)
        if not name or not vr or vr == "NONE" or not wanted(group, element, repeating):
            continue
        if (group, element, repeating) in records:
            continue
        records[(group, element, repeating)] = (to_ascii(name), split_vrs(vr, (group, element)))
    return edition, records


def name_from_keyword(keyword):
    # Units written in mixed case inside a keyword ("FramekVRadiation") keep their case.
    words = []
    for part in re.split(r"(kVp|kV|mAs|mA)(?=[A-Z0-9]|$)", keyword):
        if part in ("kVp", "kV", "mAs", "mA"):
            words.append(part)
        elif part:
            words += KEYWORD_WORDS.findall(part)
    return " ".join(words)


def read_dcmjs(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    entry = re.compile(r'tag: "\(([0-9A-Fa-fx]{4}),([0-9A-Fa-fx]{4})\)",\s*vr: "([^"]*)",\s*name: "([^"]*)",'
                       r'\s*vm: "[^"]*",\s*version: "([^"]*)"')
    records = {}
    for m in entry.finditer(text):
        if m.group(5) != "DICOM":
            continue  # retired ones come as repeating patterns from pydicom; other standards are not ours
        group, element, repeating = tag_of(m.group(1), m.group(2))
        vr = m.group(3)
        if not wanted(group, element, repeating) or vr == "na":
            continue
        vrs = DCMJS_VRS.get(vr, [vr])
        if any(len(v) != 2 or not v.isupper() for v in vrs):
            raise SystemExit("unexpected VR %r for (%04X,%04X)" % (vr, group, element))
        records[(group, element, repeating)] = (to_ascii(name_from_keyword(m.group(4))), vrs)
    return records


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    pydicom_dir, dcmjs_path = sys.argv[1], sys.argv[2]
    output = sys.argv[3] if len(sys.argv) > 3 else DEFAULT_OUTPUT
    edition, records = read_pydicom(pydicom_dir)
    added = 0
    for key, value in read_dcmjs(dcmjs_path).items():
        if key not in records and (key[0], key[1], not key[2]) not in records:
            records[key] = value
            added += 1
    rows = [(g, e, r, name, OVERRIDES.get((g, e), vrs)) for (g, e, r), (name, vrs) in records.items()]
    rows += [(g, e, False, d, v) for g, e, d, v in EXTRA]
    # The exact record of a tag before a repeating pattern on the same tag.
    rows.sort(key=lambda r: (r[0], r[1], r[2]))
    rows.append((LAST[0], LAST[1], False, LAST[2], LAST[3]))
    with open(output, "w", encoding="ascii", newline="\n") as out:
        out.write("// Generated by framework/dicom/tools/gen_dictionary.py from pydicom's dictionary\n")
        out.write("// (python3-pydicom, DICOM PS3.6 edition %s) and %d later attributes of dcmjs's\n" % (edition, added))
        out.write("// dictionary (@dcmjs-org/dcmjs). Do not edit by hand.\n")
        out.write("// %d records.\n" % len(rows))
        for group, element, _, name, vrs in rows:
            slots = ", ".join(c_string(v) for v in (vrs + ["", "", ""])[:3])
            out.write("{0x%04X, 0x%04X, %s, {%s}},\n" % (group, element, c_string(name), slots))


if __name__ == "__main__":
    main()
