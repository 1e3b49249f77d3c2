#!/usr/bin/env python3
"""The providers under the real CIMOM: OpenPegasus's cimserver, driven with wbemcli.

Builds OpenPegasus once into its cache (tools/openpegasus.sh), installs the build
as make install does (the stand-ins for the outside libraries too), starts cimserver
on 127.0.0.1 on a free port with a private home and repository and its provider
directory at the installed libraries, loads the schema and the registration as
the README's steps do, starts the filer simulator, registers its filers, and then
checks every served class and association against kalix-cimom's answers on the
same filers. What to check comes from build/schema/classes.json (the provider
tables); a class counts as served when kalix-cimom can load its model. Everything
it starts is stopped at the end, also on failure.

  tests/openpegasus/suite.py [--build-dir build] [--world FILE] [--keep]
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def read_pending():
    """Classes listed in pending.txt: served, but not yet matching under OpenPegasus."""
    names = set()
    with open(os.path.join(ROOT, "tests", "openpegasus", "pending.txt")) as f:
        for line in f:
            word = line.split("#", 1)[0].strip()
            if word:
                names.add(word)
    return names
NAMESPACE = "root/kalix"
# Name queries of the providers (the storage system asks for its own name) go to a loopback
# port where nothing answers, as in every test: none leaves the machine.
LOOPBACK_DNS = "127.0.0.1:9"
# Properties whose value is the time of the request itself: the two CIMOMs are asked at
# different moments and can never agree on them, so for these classes only they are checked
# for being there on both sides, not for their value.
TIME_OF_REQUEST = {
    "KALIX_StatisticsCollection": {"timelastsampled"},
    "KALIX_CapacityUtilizationCollection": {"timelastsampled"},
}
# Method out-parameters whose values carry readings of the moment (statistic times, counters
# that grow): the two CIMOMs' answers are compared with each array element reduced by the
# function, so that the same records in the same order still have to come back.
MOMENT_OUT_ARGS = {
    ("KALIX_BlockStatisticsService", "GetStatisticsCollection", "statistics"):
        lambda line: ";".join(line.split(";")[:2]),   # InstanceID and element type
}
# Method calls with arguments, as wbemcli and kalix-cimom write them: the real CIMOM types
# wbemcli's values by the method's declaration, so a call shows that the schema declares them.
METHOD_CALLS = {
    ("KALIX_BlockStatisticsService", "GetStatisticsCollection"): [
        ("ElementTypes=8,10,StatisticsFormat=2", ["ElementTypes=uint16[]:8,10", "StatisticsFormat=uint16:2"]),
    ],
}
INTEROP = "root/PG_InterOp"
WBEMCLI_CIM_ERROR = 16


class SuiteError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Processes:
    """What the suite started, stopped in reverse order whatever happens."""

    def __init__(self):
        self.stops = []

    def add(self, stop):
        self.stops.append(stop)

    def stop_all(self):
        while self.stops:
            stop = self.stops.pop()
            try:
                stop()
            except Exception as e:  # keep stopping the others
                print("suite: while stopping: %s" % e, file=sys.stderr)


def stop_group(proc, grace=10):
    """Ends a process started in its own session and everything it spawned."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)  # agents that outlived their server
    except ProcessLookupError:
        pass
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        pass


# ---------------------------------------------------------------------------
# Object paths and instances in one form, whichever CIMOM printed them


def split_top(text, sep=","):
    """Splits at sep outside quotes."""
    parts, cur, quoted, i = [], [], False, 0
    while i < len(text):
        c = text[i]
        if quoted and c == "\\" and i + 1 < len(text):
            cur.append(text[i:i + 2])
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        if c == sep and not quoted:
            parts.append("".join(cur))
            cur = []
        else:
            cur.append(c)
        i += 1
    parts.append("".join(cur))
    return parts


def unquote(v):
    v = v.strip()
    if len(v) >= 2 and v[0] == '"' and v[-1] == '"':
        return re.sub(r'\\(.)', r'\1', v[1:-1])
    return v


def norm_key_value(v):
    """A key value in comparable form: strings unquoted, references reduced to class and keys."""
    v = unquote(v)
    m = re.match(r'^(?:[^:"]*:\d+/)?(?:[\w/]+:)?(\w+)\.(.*)$', v)
    if m and "=" in m.group(2):
        return norm_path(v)
    return v


def norm_path(text):
    """class.k=v,... without host and namespace, keys sorted, class and key names in lower case."""
    text = text.strip()
    text = re.sub(r'^//[^/]+/', '', text)
    text = re.sub(r'^[^/"]*:\d+/', '', text)        # wbemcli's host:port/
    m = re.match(r'^(?:([\w/]+):)?(\w+)(?:\.(.*))?$', text, re.S)
    if not m:
        raise SuiteError("unreadable object path: %r" % text)
    cls, keys = m.group(2), m.group(3) or ""
    pairs = []
    for part in split_top(keys) if keys else []:
        k, _, v = part.partition("=")
        pairs.append((k.strip().lower(), norm_key_value(v)))
    return "%s.%s" % (cls.lower(), ",".join("%s=%s" % kv for kv in sorted(pairs)))


def norm_scalar(ctype, text):
    if text is None:
        return None
    t = (ctype or "string").lower()
    s = str(text).strip() if t not in ("string", "char16") else str(text)
    if t in ("boolean",):
        return s.lower() in ("true", "1")
    if re.match(r"^[su]int\d+$", t) or t == "numeric":
        try:
            return int(s, 0) if not re.match(r"^-?0\d", s) else int(s)
        except ValueError:
            return s
    if t.startswith("real"):
        try:
            return round(float(s), 6)
        except ValueError:
            return s
    return s


def path_key(cls, keys):
    """The comparable identity of an object: class and key values, names without case."""
    return (cls.lower(), tuple(sorted((k.lower(), v) for k, v in keys.items())))


def show_path(p):
    cls, keys = p
    return "%s.%s" % (cls, ",".join("%s=%s" % (k, show_value(v)) for k, v in keys))


def show_value(v):
    if isinstance(v, tuple) and len(v) == 2 and isinstance(v[1], tuple) and isinstance(v[0], str):
        return "<" + show_path(v) + ">"
    return repr(v)


# ---- CIM-XML, as wbemcli -dx shows the server's reply


def cimxml_reply(output):
    """The last CIM-XML document that came from the server in wbemcli -dx output."""
    import xml.etree.ElementTree as ET
    start = output.rfind("From server: <?xml")
    if start < 0:
        return None
    text = output[start + len("From server: "):]
    end = text.find("</CIM>")
    if end < 0:
        raise SuiteError("truncated CIM-XML reply")
    text = text[:end + len("</CIM>")]
    text = re.sub(r"^<\?xml[^>]*\?>", "", text.strip())
    return ET.fromstring(text)


def xml_instancename(node):
    keys = {}
    for kb in node.findall("KEYBINDING"):
        kv = kb.find("KEYVALUE")
        if kv is not None:
            vt = kv.get("VALUETYPE", "string")
            keys[kb.get("NAME")] = norm_scalar("uint64" if vt == "numeric" else vt, kv.text or "")
        else:
            ref = kb.find("VALUE.REFERENCE")
            keys[kb.get("NAME")] = xml_reference(ref)
    return path_key(node.get("CLASSNAME"), keys)


def xml_reference(node):
    if node is None:
        return None
    for tag in ("INSTANCEPATH", "LOCALINSTANCEPATH"):
        p = node.find(tag)
        if p is not None:
            return xml_instancename(p.find("INSTANCENAME"))
    n = node.find("INSTANCENAME")
    if n is not None:
        return xml_instancename(n)
    raise SuiteError("unreadable reference")


def xml_instance(node):
    props = {}
    for p in node:
        name = p.get("NAME")
        if p.tag == "PROPERTY":
            v = p.find("VALUE")
            props[name.lower()] = (p.get("TYPE"), norm_scalar(p.get("TYPE"), v.text or "") if v is not None else None)
        elif p.tag == "PROPERTY.ARRAY":
            va = p.find("VALUE.ARRAY")
            vals = None if va is None else tuple(norm_scalar(p.get("TYPE"), x.text or "") for x in va.findall("VALUE"))
            props[name.lower()] = (p.get("TYPE") + "[]", vals)
        elif p.tag == "PROPERTY.REFERENCE":
            props[name.lower()] = ("reference", xml_reference(p.find("VALUE.REFERENCE")))
    return props


def xml_objects(root):
    """(paths, {path: properties}, error) of a reply."""
    err = root.find(".//ERROR")
    if err is not None:
        return [], {}, (int(err.get("CODE")), err.get("DESCRIPTION", ""))
    paths, insts = [], {}
    mr = root.find(".//METHODRESPONSE")
    if mr is not None:
        out = {}
        rv = mr.find("RETURNVALUE")
        if rv is not None:
            v = rv.find("VALUE")
            out["returnvalue"] = (rv.get("PARAMTYPE"), norm_scalar(rv.get("PARAMTYPE"), v.text if v is not None else None))
        for pv in mr.findall("PARAMVALUE"):
            v, va = pv.find("VALUE"), pv.find("VALUE.ARRAY")
            if va is not None:
                val = tuple(norm_scalar(pv.get("PARAMTYPE"), x.text or "") for x in va.findall("VALUE"))
            elif pv.find("VALUE.REFERENCE") is not None:
                val = xml_reference(pv.find("VALUE.REFERENCE"))
            else:
                val = norm_scalar(pv.get("PARAMTYPE"), v.text or "") if v is not None else None
            out[pv.get("NAME").lower()] = (pv.get("PARAMTYPE"), val)
        insts[None] = out
        return paths, insts, None
    ret = root.find(".//IRETURNVALUE")
    if ret is None:
        return paths, insts, None
    for node in ret:
        if node.tag == "INSTANCENAME":
            paths.append(xml_instancename(node))
        elif node.tag == "OBJECTPATH":
            paths.append(xml_instancename(node.find(".//INSTANCENAME")))
        elif node.tag in ("VALUE.OBJECTWITHPATH", "VALUE.NAMEDINSTANCE"):
            name = node.find(".//INSTANCENAME")
            p = xml_instancename(name)
            paths.append(p)
            insts[p] = xml_instance(node.find("INSTANCE"))
        elif node.tag == "INSTANCE":
            insts[None] = xml_instance(node)
    return paths, insts, None


# ---- kalix-cimom --json


def json_ref(text):
    """A reference value printed as ns:Class.k="v",n=1 (the referenced objects have scalar keys)."""
    if text is None:
        return None
    text = re.sub(r"^//[^/]+/", "", text)
    m = re.match(r"^(?:[\w/]+:)?(\w+)\.(.*)$", text, re.S)
    if not m:
        raise SuiteError("unreadable reference %r" % text)
    keys = {}
    for part in split_top(m.group(2)):
        k, _, v = part.partition("=")
        v = v.strip()
        if v.startswith('"'):
            keys[k] = unquote(v)
        elif v.lower() in ("true", "false"):
            keys[k] = v.lower() == "true"
        else:
            keys[k] = norm_scalar("sint64", v)
    return path_key(m.group(1), keys)


def json_value(ctype, value):
    t = ctype or "string"
    if t == "null":
        return None
    if t.endswith("[]"):
        return None if value is None else tuple(json_value(t[:-2], v) for v in value)
    if t in ("ref", "reference"):
        return json_ref(value)
    return norm_scalar(t, value)


def json_props(props):
    return {n.lower(): (type_name(d.get("type")), json_value(d.get("type"), d.get("value"))) for n, d in props.items()}


def type_name(t):
    """Type names in one spelling: the CIM-XML one."""
    return {"ref": "reference", "null": None}.get(t, t)


class Classes:
    """Class definitions as the real CIMOM holds them: keys, defaults, methods."""

    def __init__(self, suite):
        self.suite = suite
        self.cache = {}

    def get(self, cls):
        if cls not in self.cache:
            out = self.suite.wbemcli("gc", self.suite.url(cls))
            root = cimxml_reply(out.stderr)
            if root is None or root.find(".//ERROR") is not None:
                raise SuiteError("no class %s in the CIMOM: %s" % (cls, out.stdout[-300:]))
            c = root.find(".//CLASS")
            keys, defaults, methods, props = [], {}, [], set()
            for p in c:
                if p.tag.startswith("PROPERTY"):
                    name = p.get("NAME")
                    props.add(name.lower())
                    if any(q.get("NAME").lower() == "key" for q in p.findall("QUALIFIER")):
                        keys.append(name)
                    v = p.find("VALUE")
                    if v is not None:
                        defaults[name.lower()] = norm_scalar(p.get("TYPE"), v.text or "")
                    va = p.find("VALUE.ARRAY")
                    if va is not None:
                        defaults[name.lower()] = tuple(norm_scalar(p.get("TYPE"), x.text or "") for x in va.findall("VALUE"))
                elif p.tag == "METHOD":
                    methods.append(p.get("NAME"))
            self.cache[cls] = {"name": c.get("NAME"), "keys": keys, "defaults": defaults, "methods": methods,
                               "properties": props}
        return self.cache[cls]


# ---------------------------------------------------------------------------
# The indication listener of the suite's own


def start_listener(received):
    import http.server
    import threading
    import xml.etree.ElementTree as ET

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))
            try:
                root = ET.fromstring(re.sub(rb"^<\?xml[^>]*\?>", b"", body.strip()))
                for inst in root.iter("INSTANCE"):
                    # SourceInstance comes as an embedded object: its XML is the text of a value.
                    received.append((inst.get("CLASSNAME"), "".join(inst.itertext())))
                    break
            except ET.ParseError:
                pass
            reply = (b'<?xml version="1.0" encoding="utf-8"?><CIM CIMVERSION="2.0" DTDVERSION="2.0">'
                     b'<MESSAGE ID="1" PROTOCOLVERSION="1.0"><SIMPLEEXPRSP>'
                     b'<EXPMETHODRESPONSE NAME="ExportIndication"><IRETURNVALUE/></EXPMETHODRESPONSE>'
                     b'</SIMPLEEXPRSP></MESSAGE></CIM>')
            self.send_response(200)
            self.send_header("Content-Type", "application/xml; charset=utf-8")
            self.send_header("CIMExport", "MethodResponse")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server


# ---------------------------------------------------------------------------


class Suite:
    def __init__(self, args):
        self.build = os.path.abspath(args.build_dir)
        self.world = os.path.abspath(args.world)
        self.keep = args.keep
        self.jobs = args.jobs
        self.procs = Processes()
        self.failures = []
        self.checks = 0
        self.work = tempfile.mkdtemp(prefix="kalix-openpegasus-")
        self.data = os.path.join(self.work, "data")
        os.makedirs(self.data, mode=0o700)
        self.ca = os.path.join(self.work, "simulator-ca.pem")
        self.tables = json.load(open(os.path.join(self.build, "schema", "classes.json")))
        self.classes = Classes(self)
        self.lock = threading.Lock()

    # ---- running the two clients

    def url(self, path, namespace=NAMESPACE):
        return "http://127.0.0.1:%d/%s:%s" % (self.port, namespace, path)

    def run(self, argv, env=None, timeout=120, input=None):
        return subprocess.run(argv, capture_output=True, text=True, timeout=timeout, env=env, input=input)

    def wbemcli(self, op, url, *extra):
        out = self.run(["wbemcli", "-dx", "-noverify", op, url] + list(extra))
        if out.returncode not in (0, WBEMCLI_CIM_ERROR):
            raise SuiteError("wbemcli %s %s: exit %d: %s" % (op, url, out.returncode, out.stderr.strip()[-300:]))
        return out

    def real(self, op, path, *extra):
        """(paths, instances, error) of the real CIMOM."""
        out = self.wbemcli(op, self.url(path), *extra)
        root = cimxml_reply(out.stderr)
        if root is None:
            raise SuiteError("no reply to wbemcli %s %s: %s" % (op, path, (out.stdout + out.stderr)[-300:]))
        return xml_objects(root)

    def standin_env(self):
        env = dict(os.environ, KALIX_DATA_DIR=self.data, KALIX_TLS_CA_FILE=self.ca,
                   LD_LIBRARY_PATH=os.path.join(self.build, "lib"),
                   KALIX_TRAP_PORT=str(self.standin_trap_port), KALIX_TRAP_ADDRESS="127.0.0.1",
                   KALIX_DNS_SERVER=LOOPBACK_DNS)
        env.pop("LD_PRELOAD", None)
        return env

    def standin(self, op, path, *extra):
        """(paths, instances, error) of kalix-cimom on the same filers."""
        argv = [os.path.join(self.build, "bin", "kalix-cimom"), "--json", "--log-level", "0", op, path] + list(extra)
        out = self.run(argv, env=self.standin_env())
        try:
            doc = json.loads(out.stdout)
        except ValueError:
            raise SuiteError("kalix-cimom %s %s: exit %d: %s" % (op, path, out.returncode, (out.stdout + out.stderr)[-300:]))
        if doc.get("violations"):
            raise SuiteError("kalix-cimom %s %s: result violations %s" % (op, path, doc["violations"]))
        if doc.get("rc", 0) != 0:
            return [], {}, (doc["rc"], doc.get("status", ""))
        paths, insts = [], {}
        for o in doc.get("objects", []):
            if "keys" in o:
                p = path_key(o["className"], {k: json_value(d.get("type"), d.get("value")) for k, d in o["keys"].items()})
                paths.append(p)
            elif "properties" in o:
                props = json_props(o["properties"])
                if o.get("className") is None:
                    insts[None] = props
                    continue
                keys = self.classes.get(o["className"])["keys"]
                p = path_key(o["className"], {k: props.get(k.lower(), (None, None))[1] for k in keys})
                paths.append(p)
                insts[p] = props
        if "returnValue" in doc:
            rv = doc["returnValue"]
            insts[None] = {"returnvalue": (type_name(rv.get("type")), json_value(rv.get("type"), rv.get("value")))}
            insts[None].update(json_props(doc.get("outArgs", {})))
        return paths, insts, None

    # ---- outcomes

    def check(self, what, ok, detail=""):
        with self.lock:
            self.checks += 1
        if not ok:
            self.failures.append("%s: %s" % (what, detail))
            print("FAIL %s: %s" % (what, detail), flush=True)
        return ok

    def same_instances(self, what, cls_of, real, standin):
        """Every property equal; a property only the real CIMOM shows must be its class's default."""
        for p, props in standin.items():
            rp = real.get(p)
            if rp is None:
                self.check(what, False, "no instance %s under the real CIMOM" % show_path(p))
                continue
            cdef = self.classes.get(cls_of(p))
            defaults = cdef["defaults"]
            unknown = sorted(set(props) - cdef["properties"])
            if unknown:
                # The real CIMOM drops what its class does not declare.
                self.check(what, False, "%s sets %s, which the schema does not declare" % (cls_of(p), unknown))
                continue
            timed = TIME_OF_REQUEST.get(cdef["name"], set())
            for name in sorted(set(props) | set(rp)):
                sv = props.get(name, (None, None))[1]
                rv = rp.get(name, (None, None))[1]
                if sv == rv or (name.lower() in timed and sv is not None and rv is not None):
                    continue
                if sv is None and rv == defaults.get(name):
                    continue   # the CIMOM fills in the class's default value
                self.check(what, False, "%s.%s: kalix-cimom %s, real CIMOM %s"
                           % (show_path(p), name, show_value(sv), show_value(rv)))
                break
            else:
                with self.lock:
                    self.checks += 1

    # ---- bringing everything up

    def start(self):
        self.standin_trap_port = free_port()
        built = subprocess.run([os.path.join(ROOT, "tools", "openpegasus.sh")], stdout=subprocess.PIPE, text=True)
        if built.returncode != 0 or not built.stdout.strip():
            raise SuiteError("OpenPegasus could not be built (tools/openpegasus.sh, messages above)")
        self.pegasus = built.stdout.strip().splitlines()[-1]
        peg = self.pegasus
        self.cimmof = os.path.join(peg, "bin", "cimmof")
        # A private home: its own repository and configuration, the build's binaries.
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        shutil.copytree(os.path.join(peg, "repository"), os.path.join(self.home, "repository"), symlinks=True)
        for d in ("bin", "lib"):
            os.symlink(os.path.join(peg, d), os.path.join(self.home, d))

        # The simulated filers, each on a free loopback port.
        world = json.load(open(self.world))
        for f in world["filers"]:
            f["port"] = 0
        self.world_copy = os.path.join(self.work, "world.json")
        with open(self.world_copy, "w") as out:
            json.dump(world, out)
        self.filers = world["filers"]
        sim_out = open(os.path.join(self.work, "simulator.out"), "w+")
        sim = subprocess.Popen([os.path.join(self.build, "bin", "kalix-filersim"), "--world", self.world_copy,
                                "--ca-out", self.ca], stdout=sim_out, stderr=subprocess.STDOUT,
                               start_new_session=True)
        self.procs.add(lambda: stop_group(sim))
        self.sim_ports = {}
        deadline = time.time() + 30
        while len(self.sim_ports) < len(self.filers):
            if sim.poll() is not None or time.time() > deadline:
                sim_out.seek(0)
                raise SuiteError("the simulator did not get ready: " + sim_out.read()[-500:])
            sim_out.seek(0)
            for line in sim_out.read().splitlines():
                w = line.split()
                if len(w) == 3 and w[0] == "ready":
                    self.sim_ports[w[1]] = int(w[2])
            time.sleep(0.1)

        # The deployment as a user makes it: make install's libraries (the stand-ins for the
        # outside libraries too) and the schema and registration it installs.
        self.prefix = os.path.join(self.work, "prefix")
        for component in ("system", "platform"):
            out = self.run(["cmake", "--install", self.build, "--prefix", self.prefix, "--component", component])
            if out.returncode != 0:
                raise SuiteError("cmake --install: " + (out.stdout + out.stderr)[-500:])
        provider_dir = os.path.join(self.prefix, "lib", "kalix")
        share = os.path.join(self.prefix, "share", "kalix")

        # cimserver on loopback only, without authentication (nothing but this machine reaches it).
        self.port = free_port()
        env = dict(os.environ, PEGASUS_HOME=self.home, KALIX_DATA_DIR=self.data, KALIX_TLS_CA_FILE=self.ca,
                   LD_LIBRARY_PATH=provider_dir,
                   KALIX_TRAP_PORT=str(free_port()), KALIX_TRAP_ADDRESS="127.0.0.1",
                   KALIX_DNS_SERVER=LOOPBACK_DNS)
        preload = sanitizer_preload(os.path.join(provider_dir, "libprovkit.so"))
        if preload:
            # The libraries are sanitized: the CIMOM runs with the runtime preloaded. Its own code
            # frees some objects with a mismatched delete, and its leaks are not ours to report.
            env["LD_PRELOAD"] = preload
            env["ASAN_OPTIONS"] = "detect_leaks=0:new_delete_type_mismatch=0:abort_on_error=0"
            env["UBSAN_OPTIONS"] = "print_stacktrace=1"
            print("suite: sanitized build; the CIMOM runs with %s preloaded" % preload, flush=True)
        self.cimserver_log = os.path.join(self.work, "cimserver.out")
        log = open(self.cimserver_log, "w")
        argv = [os.path.join(peg, "bin", "cimserver"), "daemon=false",
                "enableHttpConnection=true", "httpPort=%d" % self.port, "enableHttpsConnection=false",
                "listenAddress=127.0.0.1", "enableAuthentication=false",
                "providerDir=%s:%s" % (provider_dir, os.path.join(peg, "lib")),
                "traceLevel=4", "traceComponents=LogMessages,ProviderManager,CMPIProvider,ProviderAgent"]
        server = subprocess.Popen(argv, env=env, cwd=self.work, stdout=log, stderr=subprocess.STDOUT,
                                  start_new_session=True)
        self.server_env = env

        def stop_server():
            # "cimserver -s" stops whichever server the machine's start file names: only while ours
            # runs is that ours (one that ended at start found another running, and must leave it be).
            if server.poll() is None:
                subprocess.run([os.path.join(peg, "bin", "cimserver"), "-s"], env=env, capture_output=True,
                               timeout=60)
            stop_group(server)
        self.procs.add(stop_server)
        deadline = time.time() + 60
        while True:
            if server.poll() is not None:
                raise SuiteError("cimserver ended at start (exit %s): %s" % (server.returncode, read_tail(self.cimserver_log)))
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.5).close()
                break
            except OSError:
                if time.time() > deadline:
                    raise SuiteError("cimserver does not answer on port %d" % self.port)
                time.sleep(0.2)

        # The README's steps: the CIM schema and ours into root/kalix, the registration into interop.
        cim = os.path.join(peg, "Schemas", "CIM241")
        self.mof(["-n" + NAMESPACE, "-I" + cim, os.path.join(cim, "CIM_Schema.mof")])
        self.mof(["-n" + NAMESPACE, os.path.join(share, "KALIX_Schema.mof")])
        self.mof(["-n" + INTEROP, os.path.join(share, "KALIX_Registration.mof")])

    def mof(self, args):
        out = self.run([self.cimmof] + args, env=dict(os.environ, PEGASUS_HOME=self.home), timeout=300)
        if out.returncode != 0:
            raise SuiteError("cimmof %s: %s" % (" ".join(args), (out.stdout + out.stderr)[-500:]))

    def stop(self):
        self.procs.stop_all()
        if self.keep or self.failures:
            print("suite: kept %s (cimserver.out, the trace under home/trace)" % self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def sanitizer_preload(lib):
    out = subprocess.run(["readelf", "-d", lib], capture_output=True, text=True).stdout
    names = re.findall(r"\[(lib(?:asan|ubsan)\.so[^\]]*)\]", out)
    paths = []
    for n in names:
        p = subprocess.run(["g++", "-print-file-name=" + n], capture_output=True, text=True).stdout.strip()
        paths.append(p if os.path.isabs(p) else n)
    return " ".join(paths)


def read_tail(path, n=1500):
    try:
        with open(path, errors="replace") as f:
            return f.read()[-n:]
    except OSError:
        return ""


# ---------------------------------------------------------------------------
# The checks


def wbem_path(p, nested=False):
    """An object path as both clients read it: Class.Key="v",Num=5; a reference key is the
    referenced path written plainly, with its namespace."""
    cls, keys = p
    parts = []
    for k, v in keys:
        if isinstance(v, bool):
            parts.append("%s=%s" % (k, "TRUE" if v else "FALSE"))
        elif isinstance(v, int):
            parts.append("%s=%d" % (k, v))
        elif isinstance(v, tuple):
            parts.append("%s=%s:%s" % (k, NAMESPACE, wbem_path(v, True)))
        else:
            parts.append('%s="%s"' % (k, str(v).replace("\\", "\\\\").replace('"', '\\"')))
    return "%s.%s" % (cls, ",".join(parts))


class Checks:
    def __init__(self, suite):
        self.s = suite
        self.names = {}   # class -> the stand-in's names, with the class and key names as printed

    def register_filers(self):
        s = self.s
        for f in s.filers:
            port = s.sim_ports[f["id"]]
            # The password reaches the CIMOM in a file of our own, never on a command line.
            path = os.path.join(s.work, "filer-%s.mof" % f["id"])
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            with os.fdopen(fd, "w") as out:
                out.write('instance of KALIX_FilerData\n{\n   hostName = "127.0.0.1";\n   port = %d;\n'
                          '   userName = "%s";\n   password = "%s";\n   comMechanism = "%s";\n'
                          '   corvexDevice = 0;\n};\n' % (port, mof_text(f["user"]), mof_text(f["password"]),
                                                       "HTTPS" if f.get("tls") else "HTTP"))
            s.mof(["-n" + NAMESPACE, path])
            os.unlink(path)
        paths, insts, err = s.real("ei", "KALIX_FilerData")
        s.check("registration: filers listed", err is None and len(paths) == len(s.filers), "%s %s" % (err, paths))
        shown = json.dumps([list(i.items()) for i in insts.values()], default=str)
        for f in s.filers:
            s.check("registration: password of %s hidden" % f["id"], f["password"] not in shown, "shown")
        out = s.wbemcli("ein", s.url("PG_ProviderModule", INTEROP))
        mods = [p for p in xml_objects(cimxml_reply(out.stderr))[0] if p[1] and str(dict(p[1]).get("name", "")).startswith("KALIX_")]
        s.check("registration: every provider library registered", len(mods) == len(s.tables["providers"]),
                "%d modules for %d providers" % (len(mods), len(s.tables["providers"])))

    def served(self):
        """Instance classes whose models load, and the associations between served ends."""
        s = self.s
        self.served_classes, self.unserved = [], []
        pending = read_pending()
        self.pending = []
        for row in s.tables["providers"]:
            if "instance" not in row["kinds"]:
                continue
            if row["class"] in pending:
                self.pending.append(row["class"])
                continue
            paths, _, err = s.standin("ein", row["class"])
            if err is None:
                self.served_classes.append(row)
                self.names[row["class"]] = paths
            elif "Unable to load" in err[1]:
                self.unserved.append(row["class"])
            else:
                s.check("%s: ein under kalix-cimom" % row["class"], False, "rc %d %s" % err)
        served = {r["class"] for r in self.served_classes}
        self.served_assocs = [r for r in s.tables["providers"] if "association" in r["kinds"]
                              and all(e["class"] in served for e in r["ends"])]
        print("suite: %d served classes, %d served associations, %d classes not served yet"
              % (len(self.served_classes), len(self.served_assocs), len(self.unserved)), flush=True)
        if self.pending:
            print("suite: PENDING, not compared (tests/openpegasus/pending.txt): %s"
                  % ", ".join(sorted(self.pending)), flush=True)

    def unserved_classes(self, cls):
        s = self.s
        _, _, err = s.real("ein", cls)
        s.check("%s: not served, and the real CIMOM says so" % cls, err is not None and "Unable to load" in err[1],
                "answer %s" % (err,))

    def instance_class(self, row):
        s = self.s
        cls = row["class"]
        spaths = self.names[cls]
        rpaths, _, err = s.real("ein", cls)
        s.check("%s: ein" % cls, err is None and sorted(rpaths) == sorted(spaths),
                "real %s, kalix-cimom %d names: %s" % (err, len(spaths), diff(rpaths, spaths)))
        rp, rinst, err = s.real("ei", cls)
        sp, sinst, serr = s.standin("ei", cls)
        s.check("%s: ei names" % cls, err is None and serr is None and sorted(rp) == sorted(sp),
                "%s %s %s" % (err, serr, diff(rp, sp)))
        s.same_instances("%s: ei" % cls, lambda p: cls, rinst, sinst)
        for p in spaths:
            path = wbem_path(p_with_case(p, cls, s))
            _, ri, err = s.real("gi", path)
            _, si, serr = s.standin("gi", path)
            if s.check("%s: gi %s" % (cls, path), err is None and serr is None and len(si) == 1,
                       "real %s, kalix-cimom %s" % (err, serr)):
                s.same_instances("%s: gi" % cls, lambda _: cls, {p: ri[None]}, {p: list(si.values())[0]})
        if spaths:
            # An object that does not exist: the same error from both.
            path = wbem_path(missing(p_with_case(spaths[0], cls, s)))
            _, _, err = s.real("gi", path)
            _, _, serr = s.standin("gi", path)
            s.check("%s: gi of a missing object" % cls, err is not None and serr is not None and err[0] == serr[0],
                    "real %s, kalix-cimom %s" % (err, serr))

    def association(self, row, per_end=4):
        s = self.s
        a = row["class"]
        rp, _, err = s.real("ein", a)
        sp, _, serr = s.standin("ein", a)
        if serr is None:
            s.check("%s: ein" % a, err is None and sorted(rp) == sorted(sp), "%s %s" % (err, diff(rp, sp)))
        for end, other in ((row["ends"][0], row["ends"][1]), (row["ends"][1], row["ends"][0])):
            for p in sorted(self.names[end["class"]])[:per_end]:
                src = wbem_path(p_with_case(p, end["class"], s))
                what = "%s from %s %s" % (a, end["role"], src)
                for op, extra in (("ain", ["-ac", a]), ("ai", ["-ac", a]),
                                  ("rin", ["-arc", a]), ("ri", ["-arc", a]),
                                  ("ain", ["-ac", a, "-arc", "CIM_ManagedElement"]),
                                  ("ain", ["-ac", a, "-ar", end["role"], "-arr", other["role"]]),
                                  ("ain", ["-ac", a, "-ar", other["role"]])):
                    r = s.real(op, src, *extra)
                    sopts = standin_options(extra)
                    st = s.standin(op, src, *sopts)
                    label = "%s: %s %s" % (what, op, " ".join(extra[2:]))
                    if s.check(label, r[2] is None and st[2] is None and sorted(r[0]) == sorted(st[0]),
                               "real %s, kalix-cimom %s: %s" % (r[2], st[2], diff(r[0], st[0]))):
                        if op in ("ai", "ri"):
                            s.same_instances(label, lambda q: q[0], r[1], st[1])

    def methods(self, row):
        s = self.s
        cls = row["class"]
        if "method" not in row["kinds"] or not self.names[cls]:
            return
        path = wbem_path(p_with_case(sorted(self.names[cls])[0], cls, s))
        calls = [(m, m, [], "without arguments") for m in s.classes.get(cls)["methods"]]
        for (c, m), args in METHOD_CALLS.items():
            if c == cls:
                calls += [(m, m + "." + real, standin, real) for real, standin in args]
        for m, real, standin, how in calls:
            _, r, err = s.real("cm", path, real)
            _, st, serr = s.standin("cm", path, m, *standin)
            what = "%s: %s %s" % (cls, m, how)
            if err or serr:
                # A call with arguments must succeed on both: a refusal would hide mistyped values.
                s.check(what, not standin and (err and err[0]) == (serr and serr[0]),
                        "real %s, kalix-cimom %s" % (err, serr))
            else:
                real, stand = method_out(cls, m, r[None]), method_out(cls, m, st[None])
                s.check(what, real == stand, "real %s, kalix-cimom %s" % (real, stand))

    def ancestry(self):
        """The CIM ancestry that the stand-in compiles in is the one of the CIM schema the CIMOM holds."""
        s = self.s
        out = s.run([sys.executable, os.path.join(ROOT, "tools", "schema.py"), "cim-ancestry", ROOT,
                     os.path.join(s.pegasus, "Schemas", "CIM241")])
        with open(os.path.join(ROOT, "schema", "CIM_Ancestry.txt")) as f:
            kept = f.read()
        s.check("schema: CIM_Ancestry.txt is the CIM schema's (tools/schema.py cim-ancestry)",
                out.returncode == 0 and out.stdout == kept, (out.stderr or "differs")[-300:])

    def one_agent(self):
        """Every provider ran in one agent process: the registration's one module group."""
        s = self.s
        out = s.run(["ps", "-eo", "args="]).stdout.splitlines()
        agents = [a for a in out if a.startswith(os.path.join(s.home, "bin", "cimprovagt") + " ")]
        s.check("registration: one provider agent process for every module", len(agents) == 1
                and agents[0].split()[-1] == "KALIX", "agents %s" % agents)

    def remove_filer(self):
        """A filer removed through KALIX_FilerData vanishes for every class at once."""
        s = self.s
        gone = s.filers[-1]
        path = 'KALIX_FilerData.hostName="127.0.0.1",port=%d' % s.sim_ports[gone["id"]]
        out = s.wbemcli("di", s.url(path))
        s.check("delete: %s" % path, out.returncode == 0, out.stdout[-300:])
        for row in self.served_classes:
            if row["class"] == "KALIX_FilerData":
                continue
            rp, _, err = s.real("ein", row["class"])
            sp, _, serr = s.standin("ein", row["class"])
            s.check("delete: %s after the removal" % row["class"], err is None and sorted(rp) == sorted(sp),
                    "%s %s" % (err, diff(rp, sp)))


def standin_options(extra):
    names = {"-ac": "--assoc-class", "-arc": "--result-class", "-ar": "--role", "-arr": "--result-role"}
    out = []
    it = iter(extra)
    for a in it:
        out += [names[a], next(it)]
    return out


def p_with_case(p, cls, suite):
    """The path with the class's own spelling of its class and key names, references too."""
    cdef = suite.classes.get(cls)
    spelled = {k.lower(): k for k in cdef["keys"]}
    keys = []
    for k, v in p[1]:
        if isinstance(v, tuple):
            v = p_with_case(v, v[0], suite)
        keys.append((spelled.get(k, k), v))
    return (cdef["name"], tuple(keys))


def missing(p):
    """The path with one naming key changed (inside a reference where all keys are references)."""
    cls, keys = p
    keys = list(keys)
    for i, (k, v) in enumerate(keys):
        if isinstance(v, str) and k.lower() not in ("creationclassname", "systemcreationclassname"):
            keys[i] = (k, v + "-none")
            return (cls, tuple(keys))
    for i, (k, v) in enumerate(keys):
        if isinstance(v, tuple):
            keys[i] = (k, missing(v))
            return (cls, tuple(keys))
    return p


def method_out(cls, method, out):
    """A method's answer for comparison: array types named without "[]" (the real CIMOM's
    PARAMTYPE names the element type), moment readings reduced (MOMENT_OUT_ARGS)."""
    kept = {}
    for name, (t, v) in out.items():
        if isinstance(v, tuple) and t is not None:
            t = t[:-2] if t.endswith("[]") else t
            reduce = MOMENT_OUT_ARGS.get((cls, method, name))
            if reduce is not None:
                v = tuple(reduce(x) for x in v)
        kept[name] = (t, v)
    return kept


def mof_text(v):
    return str(v).replace("\\", "\\\\").replace('"', '\\"')


def diff(a, b):
    a, b = set(a), set(b)
    only_a = [show_path(p) for p in sorted(a - b)][:3]
    only_b = [show_path(p) for p in sorted(b - a)][:3]
    return "only real: %s; only kalix-cimom: %s" % (only_a, only_b)


# ---------------------------------------------------------------------------
# One lifecycle indication, from the polled indication machine to our own listener


class Indication:
    CLASS = "KALIX_DiskExtent"
    # The machine takes its baseline a minute after the first activation and polls again
    # six minutes after that: a change between the two shows in the second poll.
    BASELINE = 60
    NEXT_POLL = 360

    def __init__(self, suite):
        self.s = suite
        self.received = []
        self.listener = None

    def subscribe(self):
        s = self.s
        self.listener = start_listener(self.received)
        s.procs.add(self.listener.shutdown)
        port = self.listener.server_address[1]
        path = os.path.join(s.work, "subscription.mof")
        with open(path, "w") as out:
            # cimmof names an alias by its keys, so every key is written; the CIMOM's own
            # system name is the host name.
            out.write('''instance of CIM_IndicationFilter as $filter
{
   CreationClassName = "CIM_IndicationFilter";
   SystemCreationClassName = "CIM_ComputerSystem";
   SystemName = "%(host)s";
   Name = "kalix-suite";
   Query = "SELECT * FROM CIM_InstDeletion WHERE SourceInstance ISA %(cls)s";
   QueryLanguage = "DMTF:CQL";
   SourceNamespace = "%(ns)s";
};

instance of CIM_IndicationHandlerCIMXML as $handler
{
   CreationClassName = "CIM_IndicationHandlerCIMXML";
   SystemCreationClassName = "CIM_ComputerSystem";
   SystemName = "%(host)s";
   Name = "kalix-suite";
   Destination = "http://127.0.0.1:%(port)d";
};

instance of CIM_IndicationSubscription
{
   Filter = $filter;
   Handler = $handler;
};
''' % {"host": socket.gethostname(), "cls": self.CLASS, "ns": NAMESPACE, "port": port})
        s.mof(["-n" + INTEROP, path])
        self.activated = time.time()

    def cause(self, names):
        """Fails one disk of the first filer served over HTTP, through its management API."""
        s = self.s
        _, filers, _ = s.real("ei", "KALIX_FilerData")
        by_port = {v["port"][1]: v for v in filers.values()}
        for f in s.filers:
            if f.get("tls"):
                continue
            reg = by_port.get(s.sim_ports[f["id"]])
            system = "KALIX:%s" % reg["filerid"][1]
            disks = sorted(v for _, keys in names for k, v in keys if k == "deviceid" and ("systemname", system) in keys)
            if disks:
                break
        else:
            raise SuiteError("no disk on a filer served over HTTP")
        self.disk = disks[0]
        wait = self.activated + self.BASELINE + 30 - time.time()
        if wait > 0:
            print("suite: %d s until the indication machine has its baseline" % wait, flush=True)
            time.sleep(wait)
        self.caused = time.time()
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<kalix version="1.0"><disk-fail><disk>%s</disk>'
                '</disk-fail></kalix>\n' % self.disk).encode()
        import base64
        import urllib.request
        req = urllib.request.Request("http://127.0.0.1:%d/kalix/api" % s.sim_ports[f["id"]], data=body,
                                     headers={"Content-Type": "text/xml; charset=utf-8",
                                              "Authorization": "Basic " + base64.b64encode(
                                                  ("%s:%s" % (f["user"], f["password"])).encode()).decode()})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        reply = opener.open(req, timeout=30).read().decode()
        s.check("indication: disk %s failed on the simulator" % self.disk, 'status="passed"' in reply or "passed" in reply,
                reply[-300:])

    def wait(self):
        s = self.s
        deadline = max(self.caused, self.activated + self.BASELINE) + self.NEXT_POLL + 90
        print("suite: waiting up to %d s for the indication" % (deadline - time.time()), flush=True)
        while time.time() < deadline:
            for cls, text in list(self.received):
                if cls == "CIM_InstDeletion" and self.CLASS in text and ">%s<" % self.disk in text:
                    s.check("indication: CIM_InstDeletion of %s delivered" % self.disk, True)
                    return
            time.sleep(2)
        s.check("indication: CIM_InstDeletion of %s delivered" % self.disk, False,
                "%d others received: %s" % (len(self.received), [c for c, _ in self.received][:5]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    ap.add_argument("--world", default=os.path.join(ROOT, "platform", "filersim", "worlds", "demo.json"))
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--no-indication", action="store_true", help="skip the lifecycle indication (it takes 7 minutes)")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    args = ap.parse_args()
    for tool in ("wbemcli", "readelf", "g++"):
        if shutil.which(tool) is None:
            print("suite: %s is missing (make deps installs it)" % tool, file=sys.stderr)
            return 2
    suite = Suite(args)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    started = time.time()
    try:
        suite.start()
        checks = Checks(suite)
        checks.ancestry()
        checks.register_filers()
        checks.served()
        ind = None
        if not args.no_indication and any(r["class"] == Indication.CLASS for r in checks.served_classes):
            ind = Indication(suite)
            ind.subscribe()
        from concurrent.futures import ThreadPoolExecutor
        tasks = [(checks.unserved_classes, c) for c in checks.unserved]
        tasks += [(checks.instance_class, r) for r in checks.served_classes]
        tasks += [(checks.association, r) for r in checks.served_assocs]
        tasks += [(checks.methods, r) for r in checks.served_classes]
        with ThreadPoolExecutor(args.jobs) as pool:
            for f in [pool.submit(fn, arg) for fn, arg in tasks]:
                try:
                    f.result()
                except SuiteError as e:
                    suite.check("request", False, str(e))
        if ind:
            ind.cause(checks.names[Indication.CLASS])
            ind.wait()
        checks.one_agent()
        checks.remove_filer()
    except SuiteError as e:
        suite.failures.append(str(e))
        print("FAIL %s" % e, file=sys.stderr)
        if os.path.exists(getattr(suite, "cimserver_log", "")):
            print(read_tail(suite.cimserver_log), file=sys.stderr)
    finally:
        suite.stop()
    print("suite: %d checks, %d failed, %d s" % (suite.checks, len(suite.failures), time.time() - started))
    return 1 if suite.failures else 0


if __name__ == "__main__":
    sys.exit(main())
