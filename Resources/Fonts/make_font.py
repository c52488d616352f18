#!/usr/bin/python3
"""Makes one of the app's brand fonts from a free font file: the outlines are kept as they are,
the names are the app's own (family, style, full and PostScript name), and the name table says
where the outlines come from. Run by the build (cmake/AppBundle.cmake) with Debian's python3.

    make_font.py SOURCE DEST POSTSCRIPT FAMILY STYLE [TYPO_FAMILY TYPO_STYLE]
"""
import sys

from fontTools.ttLib import TTFont


def main(argv):
    if len(argv) not in (6, 8):
        sys.exit(__doc__)
    source, dest, postscript, family, style = argv[1:6]
    typo = argv[6:8] if len(argv) == 8 else None
    font = TTFont(source)
    name = font["name"]
    origin = name.getDebugName(4) or source
    full = family if style == "Regular" else f"{family} {style}"
    if typo:
        full = f"{typo[0]} {typo[1]}"
    # Records the app does not use (trademarks, vendor links, old typographic names) go.
    for record in list(name.names):
        if record.nameID in (3, 7, 8, 9, 11, 12, 16, 17):
            name.removeNames(nameID=record.nameID)
    names = {
        1: family,
        2: style,
        3: f"Lumora:{postscript}",
        4: full,
        6: postscript,
        10: f"Outlines of {origin} (Apache License 2.0), renamed for Lumora; no glyph changed.",
    }
    if typo:
        names[16], names[17] = typo
    for name_id, text in names.items():
        name.setName(text, name_id, 3, 1, 0x409)  # Windows, Unicode BMP, English
        name.setName(text, name_id, 1, 0, 0)      # Macintosh, Roman, English
    font.save(dest)


if __name__ == "__main__":
    main(sys.argv)
