#!/usr/bin/env python3
"""Makes the platform's font configuration (fonts.conf beside this script) from the machine's.

fontconfig reads /etc/fonts/fonts.conf and the fifty-odd files of conf.d at every launch; most of
their rules name fonts this machine does not have. This writes one file with the same font
folders, cache folders and includes, and of the rules, in the same order, those that change what
Qt's font database is told with the fonts installed (scripts/install-deps), the app's brand fonts
and the families the platform asks for (platform::systemFont, the brand fonts, the generic names):
- first the rules that cannot change a result: an alias or a rule for a family nothing can bring
  into a request, a rule that only adds families no installed font has and that lead to none;
  list entries of such families (fontconfig ranks fonts by the order of the families that match
  them; names that match nothing do not change that order), but the head of a list, which a
  request without a family takes as its default family;
- then each rule left whose removal changes none of the answers fontconfig_queries.py asks for
  (every language fontconfig knows, the three slants, the style hints; every installed font and
  family at the sizes and weights of text), compared with fontconfig's own load.
PlatformTests' FontConfiguration test asks the same of the result. Run it again after installing or
removing fonts, with the build's bundle in place:  Platform/fontconfig/make_fonts_conf.py [BUILD]
"""
import glob
import os
import re
import subprocess
import sys
import copy
import xml.etree.ElementTree as ET

import fontconfig_queries as fq

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM = '/etc/fonts/fonts.conf'
# What the platform and the app ask for by name, and the generic families Qt asks for.
REQUESTED = ['WenQuanYi Micro Hei', 'DejaVu Sans', 'Loma', 'Sans Serif', 'Corvan',
             'sans-serif', 'serif', 'monospace', 'cursive', 'fantasy', 'system-ui', 'emoji',
             'math', 'sans', 'mono', 'system ui', 'Serif', 'Monospace']


def key(name):
    # fontconfig compares family names ignoring case and blanks.
    return name.strip().lower().replace(' ', '')


def body(path):
    text = open(path, encoding='utf-8').read()
    text = re.sub(r'<!--.*?-->', '', text, flags=re.S)
    match = re.search(r'<fontconfig>(.*)</fontconfig>', text, re.S)
    return match.group(1) if match else ''


def merged():
    # fonts.conf with conf.d's files put in place of its include, in the order fontconfig loads
    # them; a relative include is made absolute (it was relative to /etc/fonts).
    text = re.sub(r'<!--.*?-->', '', open(SYSTEM, encoding='utf-8').read(), flags=re.S)
    parts = [body(f) for f in sorted(glob.glob('/etc/fonts/conf.d/*.conf'))]
    text = text.replace('<include ignore_missing="yes">conf.d</include>', '\n'.join(parts))
    text = re.sub(r'<description>.*?</description>', '', text, flags=re.S)
    text = text.replace('<include ignore_missing="yes">local.conf</include>',
                        '<include ignore_missing="yes">/etc/fonts/local.conf</include>')
    return ET.fromstring(text[text.index('<fontconfig>'):])


def installed_families():
    out = subprocess.run(['fc-list', '--format=%{family}\n'], capture_output=True, text=True,
                         check=True).stdout
    return {key(f) for line in out.splitlines() for f in line.split(',') if f.strip()}


def head(alias):
    return key(alias.find('family').text)


ADDING = {'append', 'prepend', 'append_last', 'prepend_first', None}


def effectful(match, useful):
    # A rule that only adds families that match no installed font, and lead to none, changes
    # nothing: fontconfig ranks fonts by the families that match them.
    for e in match.findall('edit'):
        if e.get('name') != 'family' or e.get('mode') not in ADDING:
            return True
        if any(key(s.text) in useful for s in e.iter('string') if s.text):
            return True
    return False


def grown(root, found, names_of):
    # The families found, with those names_of(element, found) gives for each element of the
    # configuration added until no element adds one.
    found = set(found)
    changed = True
    while changed:
        changed = False
        for el in root:
            for n in names_of(el, found):
                if n not in found:
                    found.add(n)
                    changed = True
    return found


def useful_families(root, installed):
    # Families worth keeping in lists: installed ones, alias heads whose lists lead to one of
    # them, and those the rules that change something test for.
    def names_of(el, useful):
        if el.tag == 'alias' and head(el) not in useful and any(
                key(f.text) in useful for k in el if k.tag != 'family' for f in k.iter('family')):
            return [head(el)]
        if el.tag == 'match' and effectful(el, useful):
            return [key(s.text) for t in el.findall('test') if t.get('name') == 'family'
                    for s in t.iter('string') if s.text]
        return []
    return grown(root, installed, names_of)


def prune_lists(root, installed):
    useful = useful_families(root, installed)
    for el in list(root):
        if el.tag == 'match' and not effectful(el, useful):
            root.remove(el)
            continue
        if el.tag != 'alias':
            continue
        for part in list(el):
            if part.tag == 'family':
                continue
            for f in list(part):
                if f.tag == 'family' and key(f.text) not in useful and f is not part[0]:
                    part.remove(f)
            if len(part) == 0:
                el.remove(part)
        if len(el) == 1:
            root.remove(el)


def family_tests_can_hold(match, reachable):
    # False when a test of the rule asks the request for a family nothing can bring into it.
    for t in match.findall('test'):
        if t.get('name') != 'family' or t.get('target', 'default') == 'font':
            continue
        if t.get('qual', 'any') != 'any' or t.get('compare', 'eq') != 'eq':
            continue
        names = [key(s.text) for s in t.iter('string') if s.text]
        if names and all(n not in reachable for n in names):
            return False
    return True


def prune_rules(root, installed):
    # Families that can be in a request: asked for, installed, or added by an alias or a rule
    # that can fire; an alias for any other family, or a rule that tests the request for one,
    # never fires.
    def names_of(el, reachable):
        if el.tag == 'alias' and head(el) in reachable:
            return [key(f.text) for f in el.iter('family')]
        if el.tag == 'match' and family_tests_can_hold(el, reachable):
            return [key(s.text) for e in el.findall('edit') if e.get('name') == 'family'
                    for s in e.iter('string') if s.text]
        return []
    reachable = grown(root, {key(f) for f in REQUESTED} | installed, names_of)
    for el in list(root):
        if (el.tag == 'alias' and head(el) not in reachable) or (
                el.tag == 'match' and not family_tests_can_hold(el, reachable)):
            root.remove(el)


KEPT = {'dir', 'cachedir', 'include', 'config', 'selectfont'}


def text_of(rules):
    root = ET.Element('fontconfig')
    root.extend(copy.deepcopy(el) for el in rules)
    return ET.tostring(root, encoding='unicode')


def without_unneeded_rules(rules, app_fonts):
    # Each rule whose removal changes no answer goes; chunks first, split where one answer moves.
    machine = fq.machine(app_fonts)
    # The families the platform asks for, the generic ones, and Qt's default font.
    families = REQUESTED[:8] + [fq.resolved(machine, '')]
    expected = {sample: fq.answers(machine, families, sample) for sample in (6, 1)}
    fq.destroy(machine)

    def same(kept, sample=6):
        config = fq.load(text_of([el for el, k in zip(rules, kept) if k]), app_fonts)
        answers = fq.answers(config, families, sample)
        fq.destroy(config)
        return answers == expected[sample]

    kept = [True] * len(rules)
    if not same(kept, 1):
        raise SystemExit('the configuration differs from the machine\'s before any rule is dropped')

    def attempt(indexes):
        trial = kept[:]
        for i in indexes:
            trial[i] = False
        if same(trial):
            for i in indexes:
                kept[i] = False
        elif len(indexes) > 1:
            attempt(indexes[:len(indexes) // 2])
            attempt(indexes[len(indexes) // 2:])

    candidates = [i for i, el in enumerate(rules) if el.tag not in KEPT]
    for start in range(0, len(candidates), 16):
        attempt(candidates[start:start + 16])
    if not same(kept, 1):
        # A sampled answer hid a difference: only the first pass is kept.
        return rules
    return [el for el, k in zip(rules, kept) if k]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', '..', 'build')
    app_fonts = os.path.abspath(os.path.join(build, 'bin', 'Lumora.app', 'Fonts'))
    if not os.path.isdir(app_fonts):
        raise SystemExit(f'no brand fonts at {app_fonts}: build first')
    root = merged()
    installed = installed_families()
    for _ in range(3):
        prune_rules(root, installed)
        prune_lists(root, installed)
    rules = without_unneeded_rules(list(root), app_fonts)
    # One rule a line, no blanks between elements: fontconfig parses it at every launch, and
    # blanks are text it reads too.
    for el in rules:
        for node in el.iter():
            if node.text is not None and not node.text.strip():
                node.text = None
            node.tail = None
    out = os.path.join(HERE, 'fonts.conf')
    with open(out, 'w', encoding='utf-8') as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n')
        f.write('<!-- Made by make_fonts_conf.py from this machine\'s fontconfig configuration; '
                'do not edit. -->\n<fontconfig>\n')
        for el in rules:
            f.write(ET.tostring(el, encoding='unicode') + '\n')
        f.write('</fontconfig>\n')
    print(f'{out}: {len(rules)} rules', file=sys.stderr)


if __name__ == '__main__':
    main()
