"""The SQLite extension through Python's sqlite3 module, a real client.

Every sample table read through the module equals the tool's dump row for
row; index plans give what full scans give; damage is refused; passwords
stay out of the database file; writes are refused for now.

Environment: DIDURIZA_SQL_EXTENSION (the .so), DIDURIZA_TOOL (the tool),
DIDURIZA_SAMPLES (the sample tables), TMPDIR (scratch space).
"""
import codecs
import hashlib
import math
import os
import shutil
import sqlite3
import subprocess
import tempfile
import unittest

EXTENSION = os.environ["DIDURIZA_SQL_EXTENSION"]
TOOL = os.environ["DIDURIZA_TOOL"]
SAMPLES = os.environ["DIDURIZA_SAMPLES"]
SAMPLE_PASSWORD = "123"  # the encrypted samples' password (their manifest)


def connect(path=":memory:"):
    db = sqlite3.connect(path)
    db.enable_load_extension(True)
    db.load_extension(EXTENSION)  # no entry point named: derived from the file name
    db.enable_load_extension(False)
    return db


def quote(text):
    return "'" + text.replace("'", "''") + "'"


def ident(name):
    return '"' + name.replace('"', '""') + '"'


def sample_tables():
    found = []
    for root, _, files in os.walk(SAMPLES):
        for f in files:
            if f.lower().endswith(".db"):
                found.append(os.path.join(root, f))
    return sorted(found)


def tool(*args, env=None):
    full = dict(os.environ)
    full.update(env or {})
    return subprocess.run([TOOL, *args], capture_output=True, env=full)


def table_fields(path):
    """(name, type) of each field and the code page, from `diduriza info`."""
    out = tool("info", path, env={"DIDURIZA_PASSWORD": SAMPLE_PASSWORD}).stdout.decode()
    fields, code_page = [], 0
    for line in out.splitlines():
        parts = line.split("\t")
        if parts[0] == "field":
            fields.append((parts[2], parts[3]))
        elif parts[0] == "codepage":
            code_page = int(parts[1]) if parts[1].isdigit() else 0
    return fields, code_page


def decoder(code_page):
    """Bytes of the table's code page to text, as the engine converts them:
    a byte the code page does not define becomes the code point of its number."""
    name = "cp%d" % (code_page or 437)
    try:
        codecs.lookup(name)
    except LookupError:
        name = "latin-1"

    def decode(raw):
        out, i = [], 0
        while i < len(raw):
            try:
                out.append(codecs.decode(raw[i:], name))
                break
            except UnicodeDecodeError as e:
                out.append(codecs.decode(raw[i:i + e.start], name))
                out.extend(chr(b) for b in raw[i + e.start:i + e.end])
                i += e.end
        return "".join(out)
    return decode, name


def unescape_dump_text(text, decode):
    """The dump's escaped text back to the text: runs of \\xHH are bytes of the
    code page, converted together."""
    out, raw, i = [], bytearray(), 0

    def flush():
        if raw:
            out.append(decode(bytes(raw)))
            raw.clear()
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x":
                raw.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            flush()
            out.append({"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}[n])
            i += 2
            continue
        flush()
        out.append(c)
        i += 1
    flush()
    return "".join(out)


def numbers_equal(a, b):
    return a == b or (math.isnan(a) and math.isnan(b))


def field_matches(dumped, value, field_type, code_page):
    """Whether the module's value is the dump's value of a field."""
    if dumped == "\\N":
        return value is None
    if value is None:
        return False
    if field_type in ("short", "long", "autoinc"):
        return isinstance(value, int) and value == int(dumped)
    if field_type in ("number", "currency", "bcd"):
        return isinstance(value, float) and numbers_equal(value, float(dumped))
    if field_type == "logical":
        expected = {"true": 1, "false": 0}.get(dumped)
        if expected is None:
            expected = int(dumped[1:])
        return value == expected
    if field_type in ("date", "time", "timestamp"):
        if dumped.startswith("#") and isinstance(value, str) and value.startswith("#"):
            return numbers_equal(float(dumped[1:]), float(value[1:]))
        return value == dumped
    if field_type == "alpha":
        return value == unescape_dump_text(dumped, decoder(code_page)[0])
    if field_type == "bytes":
        return isinstance(value, bytes) and value.hex() == dumped
    # Blobs: length and hash of their bytes; a memo's text back in its code page.
    length, digest = dumped.split(":")
    if field_type == "memo":
        _, name = decoder(code_page)

        def encode(text):
            out = bytearray()
            for ch in text:
                try:
                    out += ch.encode(name)
                except UnicodeEncodeError:
                    out.append(ord(ch))
            return bytes(out)
        data = encode(value)
    else:
        data = value
    return len(data) == int(length) and hashlib.sha256(data).hexdigest() == digest


class SampleTables(unittest.TestCase):
    def test_every_sample_reads_as_its_dump(self):
        os.environ["DIDURIZA_SAMPLE_PW"] = SAMPLE_PASSWORD
        compared = 0
        for path in sample_tables():
            with self.subTest(table=path):
                dump = tool("dump", "--rows", path, env={"DIDURIZA_PASSWORD": SAMPLE_PASSWORD})
                fields, code_page = table_fields(path)
                db = connect()
                try:
                    db.execute("CREATE VIRTUAL TABLE t USING paradox(%s, password_env=DIDURIZA_SAMPLE_PW)"
                               % quote(path))
                    rows = db.execute("SELECT * FROM t").fetchall()
                except sqlite3.Error as e:
                    self.assertNotEqual(dump.returncode, 0,
                                        "the module refused what the dump reads: %s" % e)
                    continue
                self.assertEqual(dump.returncode, 0, "the dump refused what the module reads")
                lines = dump.stdout.decode("utf-8").split("\n")[:-1]
                self.assertEqual(len(rows), len(lines))
                for n, (row, line) in enumerate(zip(rows, lines)):
                    dumped = line.split("\t")
                    self.assertEqual(len(row), len(dumped))
                    for (name, ftype), d, v in zip(fields, dumped, row):
                        self.assertTrue(field_matches(d, v, ftype, code_page),
                                        "row %d field %s (%s): dump %r, SQL %r" % (n + 1, name, ftype, d, v))
                compared += 1
                db.close()
        self.assertGreater(compared, 0)

    def test_columns_are_typed_and_keyed(self):
        db = connect()
        path = os.path.join(SAMPLES, "pxlib-testdata-2003", "TypSammlung.DB")
        db.execute("CREATE VIRTUAL TABLE t USING paradox(%s)" % quote(path))
        columns = {r[1]: (r[2], r[5]) for r in db.execute("PRAGMA table_info(t)")}
        self.assertEqual(columns["Alpha"], ("TEXT", 1))
        self.assertEqual(columns["Numerisch"], ("REAL", 2))
        self.assertEqual(columns["Integer kurz"], ("INTEGER", 0))
        self.assertEqual(columns["Datum/Zeit"], ("TEXT", 0))
        self.assertEqual(columns["Logisch"], ("INTEGER", 0))
        self.assertEqual(columns["Binär"], ("BLOB", 0))
        self.assertEqual(columns["Memo"], ("TEXT", 0))


def plan_of(db, sql, args=()):
    return " ".join(r[3] for r in db.execute("EXPLAIN QUERY PLAN " + sql, args))


class IndexPlans(unittest.TestCase):
    """Each query is asked of the module and of a native copy of its rows
    (CREATE TABLE AS keeps the columns' affinities, and has no index), where
    SQLite scans and filters every row itself. Both must give the same rows."""

    CASES = [
        # table, column, constraint, values taken from the table (by rank), index the plan names
        ("radstudio-10.4-dbdemos/customer.db", "CustNo", "= ?", [0.5], "primary key"),
        ("radstudio-10.4-dbdemos/customer.db", "CustNo", "> ?", [0.3], "primary key"),
        ("radstudio-10.4-dbdemos/customer.db", "CustNo", ">= ? AND {c} <= ?", [0.2, 0.6], "primary key"),
        ("radstudio-10.4-dbdemos/customer.db", "CustNo", "< ?", [0.0], "primary key"),
        ("radstudio-10.4-dbdemos/customer.db", "CustNo", "= ?", ["1221.5"], "primary key"),
        ("radstudio-10.4-dbdemos/customer.db", "CustNo", "= ?", ["'1221'"], "primary key"),
        ("radstudio-10.4-dbdemos/customer.db", "CustNo", "> ?", ["'abc'"], "primary key"),
        ("radstudio-10.4-dbdemos/customer.db", "CustNo", "= ?", ["NULL"], "primary key"),
        ("radstudio-10.4-dbdemos/customer.db", "Company", "= ?", [0.4], "index ByCompany"),
        ("radstudio-10.4-dbdemos/customer.db", "Company", "= ?", ["'no such company'"], "index ByCompany"),
        ("radstudio-10.4-dbdemos/orders.db", "CustNo", "= ?", [0.5], "index CustNo"),
        ("radstudio-10.4-dbdemos/orders.db", "CustNo", "BETWEEN ? AND ?", [0.1, 0.3], "index CustNo"),
        ("radstudio-10.4-dbdemos/orders.db", "OrderNo", "> ? AND {c} < ?", [0.9, 0.1], "primary key"),
        ("radstudio-10.4-dbdemos/orders.db", "OrderNo", "> ?", ["1e300"], "primary key"),
        ("radstudio-10.4-dbdemos/orders.db", "OrderNo", "> ?", ["-1e300"], "primary key"),
        ("radstudio-10.4-dbdemos/items.db", "OrderNo", "= ?", [0.5], "primary key"),
        ("radstudio-10.4-dbdemos/items.db", "PartNo", "= ?", [0.7], "index PartNo"),
        ("paradoxdriver-testdata/areas/ZIPCODES.DB", "Zip", "= ?", [0.4], "primary key"),
        ("paradoxdriver-testdata/areas/ZIPCODES.DB", "Zip", "= ?", ["'not a zip code, longer than the field'"],
         "primary key"),
        # A case-insensitive index: 'CA' and 'ca' are one key to it, not to SQL.
        ("paradoxdriver-testdata/db/AREACODES.DB", "State", "= ?", [0.2], "index ste"),
        ("paradoxdriver-testdata/db/AREACODES.DB", "State", "= ?", ["'ca'"], "index ste"),
    ]

    def values(self, db, column, ranks):
        distinct = [r[0] for r in db.execute(
            "SELECT DISTINCT +%s FROM t WHERE +%s IS NOT NULL ORDER BY 1" % (ident(column), ident(column)))]
        out = []
        for r in ranks:
            if isinstance(r, str):
                out.append(db.execute("SELECT " + r).fetchone()[0])
            else:
                out.append(distinct[min(int(r * len(distinct)), len(distinct) - 1)])
        return out

    def test_index_plans_give_the_rows_of_a_full_scan(self):
        for table, column, constraint, ranks, index in self.CASES:
            with self.subTest(table=table, column=column, constraint=constraint, ranks=ranks):
                db = connect()
                db.execute("CREATE VIRTUAL TABLE t USING paradox(%s)" % quote(os.path.join(SAMPLES, table)))
                db.execute("CREATE TEMP TABLE copy AS SELECT * FROM t")
                values = self.values(db, column, ranks)
                c = ident(column)
                where = c + " " + constraint.replace("{c}", c)
                query = "SELECT * FROM %s WHERE " + where
                self.assertIn(index, plan_of(db, query % "t", values))
                self.assertEqual(sorted(db.execute(query % "t", values).fetchall(), key=repr),
                                 sorted(db.execute(query % "copy", values).fetchall(), key=repr))

    # Constraints on several key fields; the values come from one row of the table.
    MULTI = [
        ("radstudio-10.4-dbdemos/items.db", "OrderNo = ? AND ItemNo > ?",
         "SELECT OrderNo, 1 FROM t LIMIT 1 OFFSET 40", "primary key (OrderNo=? AND ItemNo>?)"),
        ("radstudio-10.4-dbdemos/items.db", "OrderNo = ? AND ItemNo = ?",
         "SELECT OrderNo, ItemNo FROM t LIMIT 1 OFFSET 300", "primary key (OrderNo=? AND ItemNo=?)"),
        ("radstudio-10.4-dbdemos/employee.db", "LastName = ? AND FirstName = ?",
         "SELECT LastName, FirstName FROM t LIMIT 1 OFFSET 7", "index ByName (LastName=? AND FirstName=?)"),
        ("radstudio-10.4-dbdemos/employee.db", "LastName = ? AND FirstName = ?",
         "SELECT upper(LastName), FirstName FROM t LIMIT 1 OFFSET 7", "index ByName"),
        ("radstudio-10.4-dbdemos/orders.db", "SaleDate = ?",
         "SELECT '1988-07-01'", "primary key (scan)"),
        # The shipped events.xg0 lags its .PX: the engine refuses it, so it is
        # not read, and the rows come through the primary key.
        ("radstudio-10.4-dbdemos/events.db", "Event_Date = ?",
         "SELECT Event_Date FROM t LIMIT 1 OFFSET 5", "primary key (scan)"),
    ]

    def test_several_key_fields_give_the_rows_of_a_full_scan(self):
        for table, where, args, index in self.MULTI:
            with self.subTest(table=table, where=where, args=args):
                db = connect()
                db.execute("CREATE VIRTUAL TABLE t USING paradox(%s)" % quote(os.path.join(SAMPLES, table)))
                db.execute("CREATE TEMP TABLE copy AS SELECT * FROM t")
                values = db.execute(args).fetchone()
                query = "SELECT * FROM %s WHERE " + where
                self.assertIn(index, plan_of(db, query % "t", values))
                got = db.execute(query % "t", values).fetchall()
                self.assertEqual(sorted(got, key=repr),
                                 sorted(db.execute(query % "copy", values).fetchall(), key=repr))

    def test_order_by_in_the_index_order_is_consumed(self):
        db = connect()
        db.execute("CREATE VIRTUAL TABLE o USING paradox(%s)"
                   % quote(os.path.join(SAMPLES, "radstudio-10.4-dbdemos/orders.db")))
        for query, index in [("SELECT * FROM o ORDER BY OrderNo", "primary key"),
                             ("SELECT * FROM o WHERE CustNo > 2000 ORDER BY CustNo", "index CustNo"),
                             ("SELECT * FROM o ORDER BY CustNo", "index CustNo")]:
            with self.subTest(query=query):
                plan = plan_of(db, query)
                self.assertIn(index, plan)
                self.assertNotIn("TEMP B-TREE", plan)
                got = db.execute(query).fetchall()
                column = query.split("ORDER BY ")[1]
                self.assertEqual(got, db.execute(query.replace("ORDER BY " + column,
                                                               "ORDER BY +" + column + ", rowid")).fetchall())
        # Text is ordered by SQL's rules, not the table's sort order: SQLite sorts.
        self.assertIn("TEMP B-TREE", plan_of(db, "SELECT * FROM o ORDER BY ShipVIA"))

    def test_a_join_uses_the_key_of_the_inner_table(self):
        db = connect()
        for name, table in [("c", "customer.db"), ("o", "orders.db")]:
            db.execute("CREATE VIRTUAL TABLE %s USING paradox(%s)"
                       % (name, quote(os.path.join(SAMPLES, "radstudio-10.4-dbdemos", table))))
        query = "SELECT c.Company, count(*) FROM o JOIN c ON c.CustNo = o.CustNo GROUP BY 1 ORDER BY 1"
        self.assertIn("primary key (CustNo=?)", plan_of(db, query))
        scanned = "SELECT c.Company, count(*) FROM o JOIN c ON +c.CustNo = +o.CustNo GROUP BY 1 ORDER BY 1"
        self.assertEqual(db.execute(query).fetchall(), db.execute(scanned).fetchall())
        self.assertEqual(sum(n for _, n in db.execute(query)), 205)


class Damage(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        source = os.path.join(SAMPLES, "radstudio-10.4-dbdemos")
        for f in os.listdir(source):
            if f.lower().startswith("customer."):
                shutil.copy(os.path.join(source, f), self.dir)
        self.table = os.path.join(self.dir, "customer.db")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def poke(self, name, offset, data):
        with open(os.path.join(self.dir, name), "r+b") as f:
            f.seek(offset)
            f.write(data)

    def test_a_damaged_table_is_refused_with_the_engines_message(self):
        for name, offset, data in [("customer.db", 7, b"!"), ("customer.px", 2, b"!!!")]:
            with self.subTest(file=name):
                self.tearDown()
                self.setUp()
                self.poke(name, offset, data)
                expected = tool("dump", self.table).stderr.decode().strip()
                self.assertTrue(expected.startswith("diduriza: "), expected)
                # "diduriza: FILE: MESSAGE [CODE] ...": the engine's message alone.
                message = expected[len("diduriza: "):].split(" [")[0].split(": ", 1)[-1]
                db = connect()
                with self.assertRaises(sqlite3.Error) as refused:
                    db.execute("CREATE VIRTUAL TABLE t USING paradox(%s)" % quote(self.table))
                self.assertIn(message, str(refused.exception))
                found = db.execute("SELECT file, code, text FROM paradox_check(?)", (self.table,)).fetchall()
                self.assertTrue(found, "the check found nothing")
                self.assertTrue(all(code.startswith("0x") for _, code, _ in found))

    def test_a_table_damaged_after_it_was_declared_is_refused_on_the_next_connection(self):
        path = os.path.join(self.dir, "stored.sqlite")
        db = connect(path)
        db.execute("CREATE VIRTUAL TABLE t USING paradox(%s)" % quote(self.table))
        self.assertEqual(db.execute("SELECT count(*) FROM t").fetchone()[0], 55)
        db.close()
        self.poke("customer.db", 7, b"!")
        db = connect(path)
        with self.assertRaises(sqlite3.Error):
            db.execute("SELECT count(*) FROM t").fetchone()

    def test_a_damaged_secondary_index_is_not_read(self):
        self.poke("customer.xg0", 1, b"!!!!!!!")
        db = connect()
        db.execute("CREATE VIRTUAL TABLE t USING paradox(%s)" % quote(self.table))
        query = "SELECT CustNo FROM t WHERE Company = 'Unisco'"
        self.assertNotIn("ByCompany", plan_of(db, query))
        self.assertEqual(db.execute(query).fetchall(), [(1231.0,)])
        self.assertTrue(db.execute("SELECT * FROM paradox_check(?) WHERE file LIKE '%.xg0'",
                                   (self.table,)).fetchall())

    def test_the_check_and_the_listing_of_a_folder(self):
        self.assertEqual(connect().execute("SELECT * FROM paradox_check(?)", (self.table,)).fetchall(), [])
        shutil.copy(os.path.join(self.dir, "customer.db"), os.path.join(self.dir, "broken.db"))
        self.poke("broken.db", 7, b"!")
        db = connect()
        listed = {r[0]: r[1:] for r in db.execute(
            "SELECT name, level, records, state FROM paradox_tables(?)", (self.dir,))}
        self.assertEqual(listed["customer.db"], ("5.0", 55, "sound"))
        self.assertEqual(listed["broken.db"][2], "damaged")
        files = {r[0] for r in db.execute("SELECT file FROM paradox_check(?)", (self.dir,))}
        self.assertTrue(files and all("broken" in f for f in files), files)


class Arguments(unittest.TestCase):
    ENCRYPTED = os.path.join(SAMPLES, "paradoxdriver-testdata/encrypt/encrypted.db")

    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_passwords_stay_out_of_the_database_file(self):
        os.environ["PARADOX_TEST_PW"] = SAMPLE_PASSWORD
        path = os.path.join(self.dir, "with_password.sqlite")
        db = connect(path)
        with self.assertRaises(sqlite3.Error) as refused:
            db.execute("CREATE VIRTUAL TABLE t USING paradox(%s, password='%s')"
                       % (quote(self.ENCRYPTED), SAMPLE_PASSWORD))
        self.assertIn("password_env", str(refused.exception))
        db.execute("CREATE VIRTUAL TABLE t USING paradox(%s, password_env=PARADOX_TEST_PW)"
                   % quote(self.ENCRYPTED))
        self.assertEqual(db.execute("SELECT count(*) FROM t").fetchone()[0], 4)
        db.execute("CREATE VIRTUAL TABLE temp.u USING paradox(%s, password='%s')"
                   % (quote(self.ENCRYPTED), SAMPLE_PASSWORD))
        self.assertEqual(db.execute("SELECT count(*) FROM u").fetchone()[0], 4)
        db.commit()
        db.close()
        with open(path, "rb") as f:
            self.assertNotIn(SAMPLE_PASSWORD.encode() + b"'", f.read())

    def test_a_missing_password_is_the_engines_refusal(self):
        db = connect()
        env = dict(os.environ)
        os.environ.pop("DIDURIZA_PASSWORD", None)
        try:
            with self.assertRaises(sqlite3.Error) as refused:
                db.execute("CREATE VIRTUAL TABLE t USING paradox(%s)" % quote(self.ENCRYPTED))
            self.assertIn("Password required", str(refused.exception))
            self.assertNotIn(SAMPLE_PASSWORD, str(refused.exception))
        finally:
            os.environ.clear()
            os.environ.update(env)

    def test_a_code_page_given_reads_the_text_in_it(self):
        # of.db names no code page (cp 437 by default); of_cp866.db is the same table
        # with 866 in its header.
        db = connect()
        folder = os.path.join(SAMPLES, "rparadox-extdata")
        db.execute("CREATE VIRTUAL TABLE given USING paradox(%s, codepage=866)" % quote(os.path.join(folder, "of.db")))
        db.execute("CREATE VIRTUAL TABLE stored USING paradox(%s)" % quote(os.path.join(folder, "of_cp866.db")))
        db.execute("CREATE VIRTUAL TABLE default_page USING paradox(%s)" % quote(os.path.join(folder, "of.db")))
        given = db.execute("SELECT * FROM given").fetchall()
        self.assertEqual(given, db.execute("SELECT * FROM stored").fetchall())
        self.assertNotEqual(given, db.execute("SELECT * FROM default_page").fetchall())
        self.assertTrue(any("\u0410" <= ch <= "\u044f" for row in given[:5] for v in row
                            if isinstance(v, str) for ch in v))

    def test_an_alias_names_the_folder(self):
        aliases = os.path.join(self.dir, "aliases.ini")
        with open(aliases, "w") as f:
            f.write("[DEMO]\nTYPE=STANDARD\nPATH=%s\nDEFAULT DRIVER=PARADOX\n"
                    % os.path.join(SAMPLES, "radstudio-10.4-dbdemos"))
        os.environ["DIDURIZA_ALIASES"] = aliases
        try:
            db = connect()
            db.execute("CREATE VIRTUAL TABLE c USING paradox('DEMO:CUSTOMER')")
            self.assertEqual(db.execute("SELECT count(*) FROM c").fetchone()[0], 55)
            with self.assertRaises(sqlite3.Error) as refused:
                db.execute("CREATE VIRTUAL TABLE d USING paradox('NOSUCH:CUSTOMER')")
            self.assertIn("no alias NOSUCH", str(refused.exception))
        finally:
            del os.environ["DIDURIZA_ALIASES"]

    def test_bad_arguments_are_refused_with_a_reason(self):
        db = connect()
        customer = quote(os.path.join(SAMPLES, "radstudio-10.4-dbdemos/customer.db"))
        for args, reason in [("", "name the table"),
                             (customer + ", colour=red", "unknown option colour"),
                             (customer + ", codepage=77777", "no known code page"),
                             (customer + ", password_env=NO_SUCH_VARIABLE_SET", "is not set"),
                             (quote(os.path.join(self.dir, "missing.db")), "")]:
            with self.subTest(args=args):
                with self.assertRaises(sqlite3.Error) as refused:
                    db.execute("CREATE VIRTUAL TABLE t USING paradox(%s)" % args)
                self.assertIn(reason, str(refused.exception))

    def test_a_path_is_only_a_path(self):
        odd = os.path.join(self.dir, "it's; DROP TABLE x;--")
        os.mkdir(odd)
        for f in os.listdir(os.path.join(SAMPLES, "radstudio-10.4-dbdemos")):
            if f.lower().startswith("country."):
                shutil.copy(os.path.join(SAMPLES, "radstudio-10.4-dbdemos", f), odd)
        db = connect()
        db.execute("CREATE TABLE x(a)")
        db.execute("CREATE VIRTUAL TABLE c USING paradox(%s)" % quote(os.path.join(odd, "country.db")))
        self.assertEqual(db.execute("SELECT count(*) FROM c").fetchone()[0], 18)
        self.assertEqual(db.execute("SELECT count(*) FROM x").fetchone()[0], 0)

    def test_writes_are_refused_and_the_table_is_left_alone(self):
        for f in os.listdir(os.path.join(SAMPLES, "radstudio-10.4-dbdemos")):
            if f.lower().startswith("country."):
                shutil.copy(os.path.join(SAMPLES, "radstudio-10.4-dbdemos", f), self.dir)
        table = os.path.join(self.dir, "country.db")
        with open(table, "rb") as f:
            before = f.read()
        db = connect()
        db.execute("CREATE VIRTUAL TABLE c USING paradox(%s)" % quote(table))
        for statement in ["INSERT INTO c(Name) VALUES ('Atlantis')", "DELETE FROM c",
                          "UPDATE c SET Capital = 'x'"]:
            with self.subTest(statement=statement):
                with self.assertRaises(sqlite3.Error) as refused:
                    db.execute(statement)
                self.assertIn("read-only", str(refused.exception))
        db.execute("DROP TABLE c")
        with open(table, "rb") as f:
            self.assertEqual(f.read(), before)


if __name__ == "__main__":
    unittest.main()
