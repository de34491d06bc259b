#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks CITATION.cff against what the Citation File Format 1.2.0 schema
requires, without the network: the required keys and their types, known
keys only, the authors and references as the schema shapes them, DOIs in
the schema's pattern, and the version and licence the project has (and
that the README's "How to cite" names the same version).

    citation_test.py CITATION.cff VERSION LICENSE README.md

Each required key, taken away, must make the check fail, so that the check
cannot pass for want of looking. Exits 77 (skipped) without PyYAML.
"""
import copy
import re
import sys

SKIPPED = 77

ROOT_KEYS = {
    "abstract", "authors", "cff-version", "commit", "contact", "date-released", "doi",
    "identifiers", "keywords", "license", "license-url", "message", "preferred-citation",
    "references", "repository", "repository-artifact", "repository-code", "title", "type",
    "url", "version",
}
ROOT_REQUIRED = ("authors", "cff-version", "message", "title")
REFERENCE_KEYS = {
    "abbreviation", "abstract", "authors", "collection-doi", "collection-title",
    "collection-type", "commit", "conference", "contact", "copyright", "data-type",
    "database", "database-provider", "date-accessed", "date-downloaded", "date-published",
    "date-released", "department", "doi", "edition", "editors", "editors-series", "end",
    "entry", "filename", "format", "identifiers", "institution", "isbn", "issn", "issue",
    "issue-date", "issue-title", "journal", "keywords", "languages", "license",
    "license-url", "loc-end", "loc-start", "location", "medium", "month", "nihmsid",
    "notes", "number", "number-volumes", "pages", "patent-states", "pmcid", "publisher",
    "recipients", "repository", "repository-artifact", "repository-code", "scope",
    "section", "senders", "start", "status", "term", "thesis-type", "title", "translators",
    "type", "url", "version", "volume", "volume-title", "year", "year-original",
}
REFERENCE_REQUIRED = ("authors", "title", "type")
REFERENCE_TYPES = {"article", "book", "software", "generic", "report", "proceedings",
                   "conference-paper", "thesis", "manual", "data"}
PERSON_KEYS = {"address", "affiliation", "alias", "city", "country", "email",
               "family-names", "fax", "given-names", "name-particle", "name-suffix",
               "orcid", "post-code", "region", "tel", "website"}
ENTITY_KEYS = {"address", "alias", "city", "country", "date-end", "date-start", "email",
               "fax", "location", "name", "orcid", "post-code", "region", "tel", "website"}
INTEGER_KEYS = ("volume", "start", "end", "year", "number-volumes", "pages", "month")
DOI = re.compile(r"^10\.\d{4,9}(\.\d+)?/[A-Za-z0-9:/_;\-\.\(\)\[\]\\]+$")


def text(value):
    return isinstance(value, str) and value.strip() != ""


def check_people(where, people, problems):
    if not isinstance(people, list) or not people:
        problems.append(f"{where}: authors must be a non-empty list")
        return
    for i, p in enumerate(people):
        if not isinstance(p, dict):
            problems.append(f"{where}: author {i + 1} is not a mapping")
        elif "name" in p:  # an entity
            if not text(p["name"]) or set(p) - ENTITY_KEYS:
                problems.append(f"{where}: author {i + 1} is not an entity {sorted(set(p) - ENTITY_KEYS)}")
        elif not (text(p.get("family-names")) or text(p.get("given-names"))) or set(p) - PERSON_KEYS:
            problems.append(f"{where}: author {i + 1} is neither an entity nor a person")


def check_keys(where, d, allowed, required, problems):
    for key in sorted(set(d) - allowed):
        problems.append(f"{where}: '{key}' is not a key of the format")
    for key in required:
        if key not in d:
            problems.append(f"{where}: the required '{key}' is missing")


def validate(d, version, licence):
    problems = []
    if not isinstance(d, dict):
        return ["the file is not a mapping"]
    check_keys("CITATION.cff", d, ROOT_KEYS, ROOT_REQUIRED, problems)
    if d.get("cff-version") != "1.2.0":
        problems.append(f"cff-version is {d.get('cff-version')!r}, not the string '1.2.0'")
    for key in ("message", "title"):
        if key in d and not text(d[key]):
            problems.append(f"{key} must be a non-empty text")
    if "authors" in d:
        check_people("CITATION.cff", d["authors"], problems)
    if d.get("version") != version:
        problems.append(f"version is {d.get('version')!r}, the project's is '{version}'")
    if d.get("license") != licence:
        problems.append(f"license is {d.get('license')!r}, LICENSE holds {licence}")
    if "doi" in d and not DOI.match(str(d["doi"])):
        problems.append(f"doi {d['doi']!r} is not a DOI")
    for i, r in enumerate(d.get("references", [])):
        where = f"reference {i + 1}"
        if not isinstance(r, dict):
            problems.append(f"{where} is not a mapping")
            continue
        check_keys(where, r, REFERENCE_KEYS, REFERENCE_REQUIRED, problems)
        if r.get("type") not in REFERENCE_TYPES:
            problems.append(f"{where}: type {r.get('type')!r}")
        if "title" in r and not text(r["title"]):
            problems.append(f"{where}: title must be a non-empty text")
        if "authors" in r:
            check_people(where, r["authors"], problems)
        for key in INTEGER_KEYS:
            if key in r and (not isinstance(r[key], int) or isinstance(r[key], bool)):
                problems.append(f"{where}: {key} must be a whole number, not {r[key]!r}")
        if "doi" in r and not DOI.match(str(r["doi"])):
            problems.append(f"{where}: doi {r['doi']!r} is not a DOI")
        if "publisher" in r and not (isinstance(r["publisher"], dict) and text(r["publisher"].get("name"))):
            problems.append(f"{where}: publisher must be an entity with a name")
    return problems


def main():
    try:
        import yaml
    except ImportError:
        print("skipped: PyYAML is not installed (scripts/setup.sh installs python3-yaml)")
        return SKIPPED
    path, version, license_file, readme = sys.argv[1:5]
    with open(path, encoding="utf-8") as f:
        d = yaml.safe_load(f)
    with open(license_file, encoding="utf-8") as f:
        licence = "MIT" if f.readline().strip() == "MIT License" else "unknown"
    problems = validate(d, version, licence)
    with open(readme, encoding="utf-8") as f:
        cite = f.read().partition("\n## How to cite\n")[2].partition("\n## ")[0]
    if f"version {version}." not in cite.replace("\n> ", " "):
        problems.append(f"the README's How to cite does not name version {version}")
    if problems:
        print("\n".join(problems))
        return 1
    broken = []
    for key in ROOT_REQUIRED:
        variant = copy.deepcopy(d)
        del variant[key]
        broken.append((f"without {key}", variant))
    for key in REFERENCE_REQUIRED:
        variant = copy.deepcopy(d)
        del variant["references"][0][key]
        broken.append((f"a reference without {key}", variant))
    variant = copy.deepcopy(d)
    variant["version"] = version + ".1"
    broken.append(("another version", variant))
    passed = [what for what, variant in broken if not validate(variant, version, licence)]
    if passed:
        print("the check passes a file " + ", ".join(passed))
        return 1
    print(f"{path}: valid, version {version}, {len(d.get('references', []))} references")
    return 0


if __name__ == "__main__":
    sys.exit(main())
