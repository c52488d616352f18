"""Asks fontconfig (libfontconfig through ctypes) what Qt's font database asks it, so that
make_fonts_conf.py can compare the platform's configuration with the machine's own load: the fonts
listed, the family a request resolves to, the fallback families for a family, a slant, a language
and a style hint (FcFontSort), and what a font engine takes from a match (the file and how to draw
it). FontConfigurationTest asks the same."""
import ctypes as C
import os
from xml.sax.saxutils import escape

fc = C.CDLL('libfontconfig.so.1')
P = C.c_void_p


class FcFontSet(C.Structure):
    _fields_ = [('nfont', C.c_int), ('sfont', C.c_int), ('fonts', C.POINTER(P))]


class FcValue(C.Structure):
    _fields_ = [('type', C.c_int), ('u', C.c_void_p)]


for name, res, args in [
        ('FcConfigCreate', P, []), ('FcConfigDestroy', None, [P]),
        ('FcConfigParseAndLoadFromMemory', C.c_int, [P, C.c_char_p, C.c_int]),
        ('FcConfigBuildFonts', C.c_int, [P]), ('FcInitLoadConfigAndFonts', P, []),
        ('FcConfigAppFontAddDir', C.c_int, [P, C.c_char_p]),
        ('FcPatternCreate', P, []), ('FcPatternDestroy', None, [P]),
        ('FcPatternAddString', C.c_int, [P, C.c_char_p, C.c_char_p]),
        ('FcPatternAddInteger', C.c_int, [P, C.c_char_p, C.c_int]),
        ('FcPatternAddDouble', C.c_int, [P, C.c_char_p, C.c_double]),
        ('FcPatternAddLangSet', C.c_int, [P, C.c_char_p, P]),
        ('FcPatternAddWeak', C.c_int, [P, C.c_char_p, FcValue, C.c_int]),
        ('FcPatternGetString', C.c_int, [P, C.c_char_p, C.c_int, C.POINTER(C.c_char_p)]),
        ('FcPatternGetInteger', C.c_int, [P, C.c_char_p, C.c_int, C.POINTER(C.c_int)]),
        ('FcPatternGetBool', C.c_int, [P, C.c_char_p, C.c_int, C.POINTER(C.c_int)]),
        ('FcPatternGetMatrix', C.c_int, [P, C.c_char_p, C.c_int, C.POINTER(C.POINTER(C.c_double * 4))]),
        ('FcLangSetCreate', P, []), ('FcLangSetAdd', C.c_int, [P, C.c_char_p]), ('FcLangSetDestroy', None, [P]),
        ('FcConfigSubstitute', C.c_int, [P, P, C.c_int]), ('FcDefaultSubstitute', None, [P]),
        ('FcFontSort', C.POINTER(FcFontSet), [P, P, C.c_int, P, C.POINTER(C.c_int)]),
        ('FcFontMatch', P, [P, P, C.POINTER(C.c_int)]),
        ('FcFontSetDestroy', None, [C.POINTER(FcFontSet)]),
        ('FcObjectSetBuild', P, [C.c_char_p, C.c_char_p, C.c_char_p, C.c_void_p]),
        ('FcFontList', C.POINTER(FcFontSet), [P, P, P]),
        ('FcGetLangs', P, []), ('FcStrListCreate', P, [P]), ('FcStrListNext', C.c_char_p, [P]),
        ('FcStrListDone', None, [P])]:
    f = getattr(fc, name)
    f.restype = res
    f.argtypes = args

MATCH = 0
SLANTS = [0, 100, 110]  # roman, italic, oblique


def add_app_fonts(config, app_fonts):
    # Read from the build's cache beside them (FontCache), which fontconfig finds there rather than
    # writing one of its own into the machine's cache folder.
    if app_fonts:
        cache = os.path.join(os.path.dirname(app_fonts), 'FontCache')
        fc.FcConfigParseAndLoadFromMemory(
            config, f'<fontconfig><cachedir>{escape(cache)}</cachedir></fontconfig>'.encode(), 1)
        fc.FcConfigAppFontAddDir(config, app_fonts.encode())


def load(text, app_fonts=None):
    config = fc.FcConfigCreate()
    if not fc.FcConfigParseAndLoadFromMemory(config, text.encode(), 1) or not fc.FcConfigBuildFonts(config):
        raise RuntimeError('fontconfig cannot load the configuration')
    add_app_fonts(config, app_fonts)
    return config


def machine(app_fonts=None):
    config = fc.FcInitLoadConfigAndFonts()
    add_app_fonts(config, app_fonts)
    return config


def destroy(config):
    fc.FcConfigDestroy(config)


def get_string(p, obj, i=0):
    out = C.c_char_p()
    return out.value.decode() if fc.FcPatternGetString(p, obj, i, C.byref(out)) == MATCH else None


def fonts(config):
    os_ = fc.FcObjectSetBuild(b'file', b'family', None, None)
    p = fc.FcPatternCreate()
    s = fc.FcFontList(config, p, os_)
    out = [(get_string(s.contents.fonts[i], b'file'), get_string(s.contents.fonts[i], b'family'))
           for i in range(s.contents.nfont)]
    fc.FcFontSetDestroy(s)
    fc.FcPatternDestroy(p)
    return sorted(out)


def langs():
    it = fc.FcStrListCreate(fc.FcGetLangs())
    out = []
    while True:
        v = fc.FcStrListNext(it)
        if not v:
            break
        out.append(v.decode())
    fc.FcStrListDone(it)
    return out


def default_lang():
    p = fc.FcPatternCreate()
    fc.FcDefaultSubstitute(p)
    lang = get_string(p, b'lang')
    fc.FcPatternDestroy(p)
    return lang


def resolved(config, family):
    p = fc.FcPatternCreate()
    if family:
        fc.FcPatternAddString(p, b'family', family.encode())
    lang = default_lang()
    if lang:
        fc.FcPatternAddString(p, b'lang', lang.encode())
    fc.FcConfigSubstitute(config, p, MATCH)
    fc.FcDefaultSubstitute(p)
    out = get_string(p, b'family')
    fc.FcPatternDestroy(p)
    return out


def fallbacks(config, family, slant, lang, hint=None):
    p = fc.FcPatternCreate()
    fc.FcPatternAddString(p, b'family', family.encode())
    fc.FcPatternAddInteger(p, b'slant', slant)
    if lang:
        ls = fc.FcLangSetCreate()
        fc.FcLangSetAdd(ls, lang.encode())
        fc.FcPatternAddLangSet(p, b'lang', ls)
        fc.FcLangSetDestroy(ls)
    if hint:
        keep = C.c_char_p(hint.encode())
        fc.FcPatternAddWeak(p, b'family', FcValue(3, C.cast(keep, C.c_void_p)), 1)
    fc.FcConfigSubstitute(config, p, MATCH)
    fc.FcDefaultSubstitute(p)
    r = C.c_int()
    s = fc.FcFontSort(config, p, 0, None, C.byref(r))
    out = []
    for i in range(s.contents.nfont if s else 0):
        f = get_string(s.contents.fonts[i], b'family')
        if f and f not in out:
            out.append(f)
    if s:
        fc.FcFontSetDestroy(s)
    fc.FcPatternDestroy(p)
    return out


def engine(config, family, file, size, weight):
    p = fc.FcPatternCreate()
    if family:
        fc.FcPatternAddString(p, b'family', family.encode())
    if file:
        fc.FcPatternAddString(p, b'file', file.encode())
    if size is not None:
        fc.FcPatternAddDouble(p, b'pixelsize', size)
    if weight is not None:
        fc.FcPatternAddInteger(p, b'weight', weight)
    fc.FcConfigSubstitute(config, p, MATCH)
    fc.FcDefaultSubstitute(p)
    r = C.c_int()
    m = fc.FcFontMatch(config, p, C.byref(r))
    fc.FcPatternDestroy(p)
    if not m:
        return None
    out = [get_string(m, b'file')]
    for b in (b'antialias', b'hinting', b'autohint', b'embolden', b'embeddedbitmap'):
        v = C.c_int()
        out.append(v.value if fc.FcPatternGetBool(m, b, 0, C.byref(v)) == MATCH else -1)
    for i in (b'hintstyle', b'rgba', b'lcdfilter'):
        v = C.c_int()
        out.append(v.value if fc.FcPatternGetInteger(m, i, 0, C.byref(v)) == MATCH else -1)
    mx = C.POINTER(C.c_double * 4)()
    out.append(tuple(mx.contents) if fc.FcPatternGetMatrix(m, b'matrix', 0, C.byref(mx)) == MATCH else None)
    fc.FcPatternDestroy(m)
    return tuple(out)


def answers(config, families, sample=1):
    """What Qt would be told, for the families it asks for; every sample-th language."""
    out = {'fonts': fonts(config), 'resolved': [resolved(config, f) for f in [''] + families]}
    all_langs = langs()
    ls = [default_lang()] + all_langs[::sample]
    for fam in families:
        for lang in ls:
            for slant in SLANTS:
                out[('fb', fam, lang, slant)] = fallbacks(config, fam, slant, lang)
        for lang in ls[::7]:
            for hint in ('sans-serif', 'serif', 'monospace', 'cursive', 'fantasy'):
                out[('fbh', fam, lang, hint)] = fallbacks(config, fam, 0, lang, hint)
    installed = sorted({f for _, f in out['fonts'] if f})
    sizes = [7, 12, 16, 24] if sample > 1 else [7, 10, 12, 13, 14, 15, 16, 17, 18, 20, 24, 28, 36]
    for file, fam in out['fonts']:
        for size in sizes:
            out[('ef', file, size)] = engine(config, fam, file, size, None)
    for fam in installed + families:
        # As a fallback family is matched (family alone), and at the sizes and weights of text.
        out[('e0', fam)] = engine(config, fam, None, None, None)
        for size in sizes:
            for weight in (50, 80, 200):
                out[('e', fam, size, weight)] = engine(config, fam, None, size, weight)
    return out
