#!/usr/bin/env python3
"""What the build derives from the provider tables and the KALIX_ schema.

  schema.py registration SRC OUT    the CIMOM registration (MOF) of every provider library
  schema.py classes SRC OUT         the classes the tables name, as JSON (for the suite under a CIMOM)
  schema.py hierarchy SRC OUT       the class hierarchy rows that the stand-in CIMOM compiles in
  schema.py check SRC               the schema against the tables: every class, every association end
  schema.py cim-ancestry SRC CIMDIR print the CIM ancestors of the schema's classes, from a CIM schema

SRC is the source tree. The provider tables are cmpi/providers/instances.cmake and
associations.cmake (with each row's config.h or wiring.h) and the providers that build
themselves (kalix_system_provider); the schema is schema/KALIX_Schema.mof with the CIM
ancestry in schema/CIM_Ancestry.txt.
"""
import json
import os
import re
import sys

SCHEMA = "schema/KALIX_Schema.mof"
ANCESTRY = "schema/CIM_Ancestry.txt"
NAMESPACE = "root/kalix"
LIFECYCLE = ("CIM_InstCreation", "CIM_InstModification", "CIM_InstDeletion")

# Provider types of a registration's capabilities.
INSTANCE, ASSOCIATION, INDICATION, METHOD = 2, 3, 4, 5


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def strip_cmake_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def providers(src):
    """Every provider library the tables build: class, tree, kinds, ends."""
    rows = []
    inst = strip_cmake_comments(read(os.path.join(src, "cmpi/providers/instances.cmake")))
    for m in re.finditer(r"kalix_instance_provider\(\s*(\w+)([^)]*)\)", inst):
        cls, args = m.group(1), m.group(2).split()
        platform = "PLATFORM" in args
        folder = args[args.index("DIR") + 1] if "DIR" in args else cls
        tree = "platform/providers" if platform else "cmpi/providers"
        config = os.path.join(src, tree, folder, "config.h")
        text = read(config) if os.path.exists(config) else ""
        kinds = []
        k = re.search(r"#define\s+KVR_SHIM_KINDS\s+\(([^)]*)\)", text)
        if k:
            words = re.findall(r"KVR_SHIM_(\w)\b", k.group(1))
            kinds = [{"I": "instance", "M": "method", "N": "indication"}[w] for w in words if w in "IMN"]
        elif cls in ("KALIX_InstCreation", "KALIX_InstModification"):
            kinds = ["dispatcher"]
        rows.append({"class": cls, "platform": platform, "kinds": kinds})
    indications = schema_indication_classes(read(os.path.join(src, SCHEMA)))
    for path in sorted(_glob_cmakelists(src)):
        for m in re.finditer(r"kalix_system_provider\(\s*(\w+)", strip_cmake_comments(read(path))):
            cls = "KALIX_" + m.group(1)
            # A provider of an indication class delivers that class only (trap indications).
            kinds = ["trap"] if cls in indications else ["instance", "self"]
            rows.append({"class": cls, "platform": False, "kinds": kinds})
    assoc = strip_cmake_comments(read(os.path.join(src, "cmpi/providers/associations.cmake")))
    for m in re.finditer(r"kalix_association_provider\(\s*(\w+)([^)]*)\)", assoc):
        cls, args = m.group(1), m.group(2).split()
        folder = args[args.index("DIR") + 1] if "DIR" in args else os.path.join("cmpi/providers", cls)
        wiring = read(os.path.join(src, folder, "wiring.h"))
        ends = [{"role": r, "class": c}
                for r, c in re.findall(r'\.role\s*=\s*"(\w+)",\s*\.className\s*=\s*"(\w+)"', wiring)]
        rows.append({"class": cls, "platform": False, "kinds": ["association"], "ends": ends})
    return rows


def _glob_cmakelists(src):
    for base in ("cmpi/providers", "platform/providers"):
        root = os.path.join(src, base)
        if not os.path.isdir(root):
            continue
        for name in os.listdir(root):
            path = os.path.join(root, name, "CMakeLists.txt")
            if os.path.exists(path):
                yield path


def capabilities(row):
    """(class name, provider types) per capability of one provider library."""
    kinds = row["kinds"]
    caps = []
    if "association" in kinds:
        # The association libraries also enumerate their class's instances.
        caps.append((row["class"], [INSTANCE, ASSOCIATION]))
    types = [t for k, t in (("instance", INSTANCE), ("method", METHOD)) if k in kinds]
    if types:
        caps.append((row["class"], types))
    if "indication" in kinds:
        caps += [(c, [INDICATION]) for c in LIFECYCLE]
    if "trap" in kinds:
        caps.append((row["class"], [INDICATION]))
    if "dispatcher" in kinds:
        caps.append((row["class"].replace("KALIX_", "CIM_"), [INDICATION]))
    return caps


def registration(src):
    out = [
        "// The registration of the KALIX_ providers with the CIMOM: one provider module per",
        "// library. Generated from the provider tables by tools/schema.py; load it into the",
        "// interop namespace after the schema is in " + NAMESPACE + ".",
        "//",
        "// Every module is in one module group, so that the CIMOM runs all of them in one",
        "// provider agent process. The providers share state per process: the list of managed",
        "// filers (a filer removed through KALIX_FilerData must vanish for every class) and the",
        "// subscription to the filers' trap port, which only one process can hold.",
        "",
    ]
    for row in providers(src):
        cls = row["class"]
        module = cls + "_Module"
        out += [
            "instance of PG_ProviderModule",
            "{",
            '   Name = "%s";' % module,
            '   Location = "%s";' % cls,
            '   Vendor = "KALIX";',
            '   Version = "4.1";',
            '   InterfaceType = "CMPI";',
            '   InterfaceVersion = "2.0.0";',
            '   ModuleGroupName = "KALIX";',
            "};",
            "",
            "instance of PG_Provider",
            "{",
            '   ProviderModuleName = "%s";' % module,
            '   Name = "%s";' % cls,
            "};",
            "",
        ]
        for n, (cap_class, types) in enumerate(capabilities(row), 1):
            out += [
                "instance of PG_ProviderCapabilities",
                "{",
                '   ProviderModuleName = "%s";' % module,
                '   ProviderName = "%s";' % cls,
                '   CapabilityID = "%s-%d";' % (cls, n),
                '   ClassName = "%s";' % cap_class,
                '   Namespaces = { "%s" };' % NAMESPACE,
                "   ProviderType = { %s };" % ", ".join(str(t) for t in types),
                "   SupportedProperties = NULL;",
                "   SupportedMethods = NULL;",
                "};",
                "",
            ]
    return "\n".join(out)


def schema_classes(text):
    """class name -> (parent or None, is association, {reference role: class})."""
    text = re.sub(r"//[^\n]*", "", text)
    classes = {}
    pattern = re.compile(r"(\[[^\]]*\])?\s*class\s+(\w+)\s*(?::\s*(\w+))?\s*\{(.*?)\n\};", re.S)
    for m in pattern.finditer(text):
        quals, name, parent, body = m.group(1) or "", m.group(2), m.group(3), m.group(4)
        refs = dict((r, c) for c, r in re.findall(r"(\w+)\s+REF\s+(\w+)\s*;", body))
        classes[name] = (parent, "Association" in quals, refs)
    return classes


def schema_indication_classes(text):
    """The classes that the schema marks [Indication]."""
    text = re.sub(r"//[^\n]*", "", text)
    return set(re.findall(r"\[Indication\]\s*class\s+(\w+)", text))


def ancestry(src):
    """CIM class -> parent ("" for a root class)."""
    rows = {}
    for line in read(os.path.join(src, ANCESTRY)).splitlines():
        words = line.split("#", 1)[0].split()
        if words:
            rows[words[0]] = words[1] if len(words) > 1 else ""
    return rows


def hierarchy(src):
    rows = {c: p for c, p in ancestry(src).items() if p}
    for name, (parent, _, _) in schema_classes(read(os.path.join(src, SCHEMA))).items():
        if parent:
            rows[name] = parent
    out = ["// Generated by tools/schema.py from %s and %s." % (SCHEMA, ANCESTRY)]
    out += ['{"%s", "%s"},' % (c, p) for c, p in sorted(rows.items())]
    return "\n".join(out) + "\n"


def check(src):
    classes = schema_classes(read(os.path.join(src, SCHEMA)))
    known = set(classes) | set(ancestry(src))
    problems = []
    for name, (parent, _, _) in classes.items():
        if parent and parent not in known:
            problems.append("%s: parent %s is neither in the schema nor in %s" % (name, parent, ANCESTRY))
    for row in providers(src):
        cls = row["class"]
        if "dispatcher" in row["kinds"]:
            continue
        if cls not in classes:
            problems.append("%s: a provider row without a class in %s" % (cls, SCHEMA))
            continue
        for end in row.get("ends", []):
            # An end may be a CIM class where it has classes of two models (profiles).
            if end["class"] not in known:
                problems.append("%s: end class %s is not in %s" % (cls, end["class"], SCHEMA))
            if classes[cls][2].get(end["role"]) != end["class"]:
                problems.append("%s: the schema's reference %s is %s, the wiring's end is %s"
                                % (cls, end["role"], classes[cls][2].get(end["role"]), end["class"]))
    return problems


def cim_ancestry(src, cimdir):
    cim = {}
    for root, _, files in os.walk(cimdir):
        for f in files:
            if f.endswith(".mof"):
                text = read(os.path.join(root, f))
                for m in re.finditer(r"^\s*class\s+(\w+)\s*(?::\s*(\w+))?", text, re.M):
                    cim[m.group(1)] = m.group(2)
    wanted = set(LIFECYCLE)
    for parent, _, _ in schema_classes(read(os.path.join(src, SCHEMA))).values():
        if parent and parent.startswith("CIM_"):
            wanted.add(parent)
    rows = {}
    for c in sorted(wanted):
        while c and c in cim and c not in rows:
            rows[c] = cim[c] or ""
            c = cim[c]
    out = ["# The CIM ancestors of the classes in KALIX_Schema.mof, child and parent, from the",
           "# CIM schema 2.41 that the CIMOM ships. Regenerate with: tools/schema.py cim-ancestry . <CIM241>"]
    out += [("%s %s" % kv).strip() for kv in sorted(rows.items())]
    return "\n".join(out) + "\n"


def write(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    # Unchanged output keeps its time stamp, so that nothing rebuilds for nothing.
    if os.path.exists(path) and read(path) == text:
        return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    cmd, src = argv[1], argv[2]
    if cmd == "registration":
        write(argv[3], registration(src))
    elif cmd == "classes":
        write(argv[3], json.dumps({"namespace": NAMESPACE, "providers": providers(src)}, indent=1) + "\n")
    elif cmd == "hierarchy":
        write(argv[3], hierarchy(src))
    elif cmd == "check":
        problems = check(src)
        for p in problems:
            print(p, file=sys.stderr)
        sys.exit(1 if problems else 0)
    elif cmd == "cim-ancestry":
        sys.stdout.write(cim_ancestry(src, argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
