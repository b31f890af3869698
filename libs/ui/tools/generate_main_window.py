#!/usr/bin/env python3
"""Generates the MainWindow facade and the ThemePalette global from their tables.

    generate_main_window.py <main_window.table> <theme_palette.table> <output dir>

Writes <output dir>/include/zorvel/ui/main_window.hpp, <output dir>/main_window_generated.cpp,
<output dir>/include/zorvel/ui/theme_palette.hpp and <output dir>/theme_palette_generated.cpp.
A file whose content would not change is left untouched, so a rebuild recompiles nothing.
"""

import pathlib
import re
import sys

SCALARS = {
    "string": ("QString", "const QString&", "QString()"),
    "bool": ("bool", "bool", "false"),
    "int": ("int", "int", "0"),
    "float": ("float", "float", "0.0f"),
}


class TableError(Exception):
    pass


def cpp_string_literal(text):
    # The table is UTF-8; QString::fromUtf8 keeps it exact.
    escaped = text.replace("\\", "\\\\").replace('"', '\\"')
    return f'QString::fromUtf8("{escaped}")'


def parse_main_window(path):
    records, props, callbacks = {}, [], []
    current = None
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = raw.split("#", 1)[0].rstrip() if not raw.lstrip().startswith("prop") else raw.rstrip()
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        words = line.split()
        where = f"{path.name}:{number}"
        if words[0] == "record":
            current = words[1]
            records[current] = []
        elif words[0] == "field":
            if current is None or words[1] not in SCALARS:
                raise TableError(f"{where}: bad field")
            records[current].append((words[1], words[2]))
        elif words[0] == "prop":
            current = None
            m = re.fullmatch(r"\s*prop\s+(\S+)\s+(\w+)(?:\s*=\s*(.+))?", line)
            if not m:
                raise TableError(f"{where}: bad property")
            ptype, name, default = m.group(1), m.group(2), m.group(3)
            mm = re.fullmatch(r"model<(\w+)>", ptype)
            if mm:
                if mm.group(1) not in SCALARS and mm.group(1) not in records:
                    raise TableError(f"{where}: unknown row type {mm.group(1)}")
                if default:
                    raise TableError(f"{where}: a model starts empty")
                props.append({"kind": "model", "row": mm.group(1), "name": name})
            elif ptype in SCALARS:
                props.append({"kind": "scalar", "type": ptype, "name": name,
                              "default": default.strip() if default else None})
            else:
                raise TableError(f"{where}: unknown type {ptype}")
        elif words[0] == "callback":
            current = None
            m = re.fullmatch(r"\s*callback\s+(\w+)\((.*)\)(?:\s*->\s*(\w+))?\s*", line)
            if not m:
                raise TableError(f"{where}: bad callback")
            args = []
            for part in filter(None, (a.strip() for a in m.group(2).split(","))):
                atype, aname = part.split()
                if atype not in SCALARS and atype not in records:
                    raise TableError(f"{where}: unknown argument type {atype}")
                args.append((atype, aname))
            result = m.group(3)
            if result is not None and result not in SCALARS:
                raise TableError(f"{where}: unknown result type {result}")
            callbacks.append({"name": m.group(1), "args": args, "result": result})
        else:
            raise TableError(f"{where}: unknown line")
    names = [p["name"] for p in props] + [c["name"] for c in callbacks]
    duplicates = {n for n in names if names.count(n) > 1}
    if duplicates:
        raise TableError(f"names used twice: {sorted(duplicates)}")
    return records, props, callbacks


def row_cpp_type(row):
    return SCALARS[row][0] if row in SCALARS else row


def arg_types(atype):
    if atype in SCALARS:
        return SCALARS[atype][0], SCALARS[atype][1]
    return atype, f"const {atype}&"


def default_expr(prop):
    ctype = SCALARS[prop["type"]][0]
    value = prop["default"]
    if value is None:
        return SCALARS[prop["type"]][2]
    if prop["type"] == "string":
        if not (value.startswith('"') and value.endswith('"')):
            raise TableError(f"{prop['name']}: a string default is quoted")
        return cpp_string_literal(value[1:-1])
    if prop["type"] == "float":
        return f"{float(value)}f"
    if prop["type"] == "bool" and value not in ("true", "false"):
        raise TableError(f"{prop['name']}: bad bool default")
    if prop["type"] == "int":
        int(value)
    return value if ctype != "QString" else value


def generate_main_window(records, props, callbacks, template):
    rec_decl, rec_impl = [], []
    for name, fields in records.items():
        rec_decl.append(f"struct {name} {{")
        for ftype, fname in fields:
            init = "" if ftype == "string" else " = " + SCALARS[ftype][2]
            rec_decl.append(f"  {SCALARS[ftype][0]} {fname}{init};")
        rec_decl.append(f"  friend bool operator==(const {name}&, const {name}&) = default;")
        rec_decl.append("};")
        rec_decl.append("")
        rec_decl.append("template <>")
        rec_decl.append(f"struct RowTraits<{name}> {{")
        rec_decl.append("  static QHash<int, QByteArray> role_names();")
        rec_decl.append(f"  static QVariant role_data(const {name}& row, int role);")
        rec_decl.append(f"  static QVariant to_variant(const {name}& row);")
        rec_decl.append(f"  static {name} from_variant(const QVariant& value);")
        rec_decl.append("};")
        rec_decl.append("")

        rec_impl.append(f"QHash<int, QByteArray> RowTraits<{name}>::role_names() {{")
        rec_impl.append("  return {")
        for i, (_, fname) in enumerate(fields):
            rec_impl.append(f'      {{Qt::UserRole + {i + 1}, QByteArrayLiteral("{fname}")}},')
        rec_impl.append("  };")
        rec_impl.append("}")
        rec_impl.append(f"QVariant RowTraits<{name}>::role_data(const {name}& row, int role) {{")
        rec_impl.append("  switch (role - Qt::UserRole) {")
        for i, (_, fname) in enumerate(fields):
            rec_impl.append(f"    case {i + 1}: return QVariant::fromValue(row.{fname});")
        rec_impl.append("    default: return {};")
        rec_impl.append("  }")
        rec_impl.append("}")
        rec_impl.append(f"QVariant RowTraits<{name}>::to_variant(const {name}& row) {{")
        rec_impl.append("  QVariantMap map;")
        for _, fname in fields:
            rec_impl.append(f'  map.insert(QStringLiteral("{fname}"), QVariant::fromValue(row.{fname}));')
        rec_impl.append("  return map;")
        rec_impl.append("}")
        rec_impl.append(f"{name} RowTraits<{name}>::from_variant(const QVariant& value) {{")
        rec_impl.append("  const QVariantMap map = value.toMap();")
        rec_impl.append(f"  {name} row;")
        for ftype, fname in fields:
            conv = {"string": "toString()", "bool": "toBool()", "int": "toInt()",
                    "float": "toFloat()"}[ftype]
            rec_impl.append(f'  row.{fname} = map.value(QStringLiteral("{fname}")).{conv};')
        rec_impl.append("  return row;")
        rec_impl.append("}")
        rec_impl.append("")

    qprops, public, signals, private, impl = [], [], [], [], []
    resets, model_inits, handler_all, rows_by_name, handler_counts = [], [], [], [], []
    for p in props:
        n = p["name"]
        if p["kind"] == "scalar":
            ctype, ptype, _ = SCALARS[p["type"]]
            qprops.append(f"  Q_PROPERTY({ctype} {n} READ get_{n} WRITE set_{n} NOTIFY {n}_changed "
                          f"BINDABLE bindable_{n})")
            public.append(f"  {ctype} get_{n}() const {{ return {n}_.value(); }}")
            public.append(f"  void set_{n}({ptype} value) {{ {n}_.setValue(value); }}")
            public.append(f"  QBindable<{ctype}> bindable_{n}() {{ return &{n}_; }}")
            signals.append(f"  void {n}_changed();")
            private.append(f"  Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(MainWindow, {ctype}, {n}_, "
                           f"{default_expr(p)}, &MainWindow::{n}_changed)")
            resets.append(f"  set_{n}({default_expr(p)});")
        else:
            rtype = row_cpp_type(p["row"])
            qprops.append(f"  Q_PROPERTY(zorvel::ui::ListModel* {n} READ {n}_model NOTIFY {n}_changed)")
            public.append(f"  Rows<{rtype}> get_{n}() const {{ return {n}_rows_; }}")
            public.append(f"  void set_{n}(Rows<{rtype}> rows);")
            public.append(f"  ListModel* {n}_model() const {{ return {n}_model_; }}")
            signals.append(f"  void {n}_changed();")
            private.append(f"  Rows<{rtype}> {n}_rows_;")
            private.append(f"  RowListModel<{rtype}>* {n}_model_ = nullptr;")
            impl.append(f"void MainWindow::set_{n}(Rows<{rtype}> rows) {{")
            impl.append(f"  if (rows == {n}_rows_) return;")
            impl.append(f"  {n}_rows_ = std::move(rows);")
            impl.append(f"  {n}_model_->replace({n}_rows_);")
            impl.append(f"  Q_EMIT {n}_changed();")
            impl.append("}")
            model_inits.append(f"  {n}_model_ = new RowListModel<{rtype}>(this);")
            rows_by_name.append(f'  if (name == QLatin1String("{n}")) {{')
            rows_by_name.append(f"    std::vector<{rtype}> rows;")
            rows_by_name.append(f"    for (const QVariant& value : values) rows.push_back(RowTraits<{rtype}>::from_variant(value));")
            rows_by_name.append(f"    set_{n}(make_rows(std::move(rows)));")
            rows_by_name.append("    return true;")
            rows_by_name.append("  }")
            resets.append(f"  set_{n}(nullptr);")

    for c in callbacks:
        n = c["name"]
        res = SCALARS[c["result"]][0] if c["result"] else "void"
        params = ", ".join(f"{arg_types(t)[1]} {a}" for t, a in c["args"])
        sig_types = ", ".join(arg_types(t)[1] for t, _ in c["args"])
        call_args = ", ".join(a for _, a in c["args"])
        handler_t = f"std::function<{res}({sig_types})>"
        public.append(f"  using {n}_handler = {handler_t};")
        public.append(f"  void on_{n}({n}_handler handler) {{ if (handler) ++{n}_installs_; {n}_slot_ = std::move(handler); }}")
        public.append(f"  {res} invoke_{n}({params});")
        # The interface calls the callback by its own name.
        qml_params = ", ".join(
            (f"{arg_types(t)[1]} {a}" if t in SCALARS else f"const QVariant& {a}") for t, a in c["args"])
        qml_args = ", ".join(
            (a if t in SCALARS else f"RowTraits<{t}>::from_variant({a})") for t, a in c["args"])
        public.append(f"  Q_INVOKABLE {res} {n}({qml_params}) {{ "
                      f"{'return ' if res != 'void' else ''}invoke_{n}({qml_args}); }}")
        private.append(f"  {n}_handler {n}_slot_;")
        private.append(f"  int {n}_installs_ = 0;")
        handler_counts.append(f'  if (callback == "{n}") return {{{n}_slot_ != nullptr, {n}_installs_}};')
        impl.append(f"{res} MainWindow::invoke_{n}({params}) {{")
        impl.append(f"  // The handler leaves its slot for the time of the call: a nested invocation")
        impl.append(f"  // finds the slot empty and does nothing.")
        impl.append(f"  {n}_handler handler = std::exchange({n}_slot_, nullptr);")
        impl.append(f"  if (!handler) return{' ' + SCALARS[c['result']][2] if c['result'] else ''};")
        impl.append(f"  SlotRestore<{n}_handler> restore{{{n}_slot_, handler}};")
        impl.append(f"  {'return ' if res != 'void' else ''}handler({call_args});")
        impl.append("}")
        resets.append(f"  {n}_slot_ = nullptr;")
        resets.append(f"  {n}_installs_ = 0;")
        to_var = ", ".join(
            (f"QVariant::fromValue({a})" if t in SCALARS else f"RowTraits<{t}>::to_variant({a})")
            for t, a in c["args"])
        lam_params = ", ".join(f"{arg_types(t)[1]} {a}" for t, a in c["args"])
        conv = ""
        if c["result"]:
            conv = {"string": ".toString()", "bool": ".toBool()", "int": ".toInt()",
                    "float": ".toFloat()"}[c["result"]]
        body = f'handler(QStringLiteral("{n}"), QVariantList{{{to_var}}}){conv}'
        handler_all.append(f"  on_{n}([handler]({lam_params}) {{ "
                           f"{'return ' if c['result'] else ''}{body}; }});")

    callback_names = ",\n".join(f'      "{c["name"]}"' for c in callbacks)

    header = template
    header = header.replace("// @RECORDS@", "\n".join(rec_decl))
    header = header.replace("  // @QPROPERTIES@", "\n".join(qprops))
    header = header.replace("  // @PUBLIC@", "\n".join(public))
    header = header.replace("  // @SIGNALS@", "\n".join(signals))
    header = header.replace("  // @PRIVATE@", "\n".join(private))

    source = [
        "// Generated from libs/ui/main_window.table by tools/generate_main_window.py. Do not edit.",
        '#include "zorvel/ui/main_window.hpp"',
        "",
        "#include <utility>",
        "",
        "namespace zorvel::ui {",
        "",
        "namespace {",
        "// Puts a handler back into its slot when the call ends, unless the slot got a new one.",
        "template <typename Handler>",
        "struct SlotRestore {",
        "  Handler& slot;",
        "  Handler& handler;",
        "  ~SlotRestore() {",
        "    if (!slot) slot = std::move(handler);",
        "  }",
        "};",
        "}  // namespace",
        "",
        *rec_impl,
        "void MainWindow::create_models() {",
        *model_inits,
        "}",
        "",
        "void MainWindow::reset_generated() {",
        *resets,
        "}",
        "",
        "bool MainWindow::set_rows_from_variants(const QString& name, const QVariantList& values) {",
        *rows_by_name,
        "  return false;",
        "}",
        "",
        "void MainWindow::on_any_callback(GenericHandler handler) {",
        *handler_all,
        "}",
        "",
        "MainWindow::HandlerState MainWindow::handler_state(std::string_view callback) const {",
        *handler_counts,
        "  return {};",
        "}",
        "",
        "std::span<const std::string_view> MainWindow::callback_names() {",
        f"  static constexpr std::string_view names[] = {{\n{callback_names}}};",
        "  return names;",
        "}",
        "",
        *impl,
        "",
        "}  // namespace zorvel::ui",
        "",
    ]
    return header, "\n".join(source)


def parse_colour(text):
    m = re.fullmatch(r"#([0-9A-Fa-f]{6})(?:/(\d+))?", text)
    if not m:
        raise TableError(f"bad colour {text}")
    alpha = int(m.group(2)) if m.group(2) else 255
    if alpha > 255:
        raise TableError(f"bad alpha in {text}")
    return f"qRgba(0x{m.group(1)[0:2]}, 0x{m.group(1)[2:4]}, 0x{m.group(1)[4:6]}, {alpha})"


def generate_palette(path, template):
    qprops, public, private, impl = [], [], [], []
    entries = []
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = raw.split("#", 1)[0].strip() if not raw.strip().startswith("colour") else raw.strip()
        if not line or line.startswith("#"):
            continue
        words = line.split()
        kind, name = words[0], words[1]
        if kind == "colour":
            light, dark = parse_colour(words[2]), parse_colour(words[3])
            qprops.append(f"  Q_PROPERTY(QColor {name} READ {name} NOTIFY dark_changed)")
            public.append(f"  QColor {name}() const {{ return QColor::fromRgba(dark_ ? {dark} : {light}); }}")
        elif kind == "length":
            qprops.append(f"  Q_PROPERTY(qreal {name} READ {name} CONSTANT)")
            public.append(f"  qreal {name}() const {{ return {float(words[2])}; }}")
        elif kind == "duration":
            qprops.append(f"  Q_PROPERTY(int {name} READ {name} CONSTANT)")
            public.append(f"  int {name}() const {{ return {int(words[2])}; }}")
        elif kind == "switch":
            qprops.append(f"  Q_PROPERTY(bool {name} READ {name} WRITE set_dark_mode NOTIFY dark_changed)")
        else:
            raise TableError(f"{path.name}:{number}: unknown kind {kind}")
        entries.append(f'      {{"{name}", PaletteEntry::Kind::{kind.capitalize()}}},')
    if len(entries) != 55:
        raise TableError(f"the palette has {len(entries)} entries, expected 55")
    header = template.replace("  // @QPROPERTIES@", "\n".join(qprops))
    header = header.replace("  // @PUBLIC@", "\n".join(public))
    source = "\n".join([
        "// Generated from libs/ui/theme_palette.table by tools/generate_main_window.py. Do not edit.",
        '#include "zorvel/ui/theme_palette.hpp"',
        "",
        "namespace zorvel::ui {",
        "",
        "std::span<const PaletteEntry> ThemePalette::entries() {",
        "  static constexpr PaletteEntry table[] = {",
        *entries,
        "  };",
        "  return table;",
        "}",
        "",
        "}  // namespace zorvel::ui",
        "",
    ])
    return header, source


def write_if_changed(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return
    path.write_text(text, encoding="utf-8")


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    window_table, palette_table, out = map(pathlib.Path, argv[1:])
    templates = pathlib.Path(__file__).resolve().parent.parent / "src"
    try:
        records, props, callbacks = parse_main_window(window_table)
        header, source = generate_main_window(
            records, props, callbacks, (templates / "main_window.hpp.in").read_text(encoding="utf-8"))
        pal_header, pal_source = generate_palette(
            palette_table, (templates / "theme_palette.hpp.in").read_text(encoding="utf-8"))
    except (TableError, ValueError) as error:
        print(f"generate_main_window: {error}", file=sys.stderr)
        return 1
    write_if_changed(out / "include/zorvel/ui/main_window.hpp", header)
    write_if_changed(out / "main_window_generated.cpp", source)
    write_if_changed(out / "include/zorvel/ui/theme_palette.hpp", pal_header)
    write_if_changed(out / "theme_palette_generated.cpp", pal_source)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
