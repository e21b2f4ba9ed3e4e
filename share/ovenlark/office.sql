-- The head office's copy of every till's journal, on PostgreSQL 11 or later.
-- `ovenlark --office-init` runs exactly this text, in one transaction, as the
-- database's owner (a role with CREATEROLE); a DBA may read and run it with
-- psql -1 -f office.sql. The server itself checks each row's chain: a CHECK
-- recomputes the link, and a deferred foreign key to the row before refuses
-- a gap or a fork when the transaction commits.

CREATE SCHEMA ovenlark;

-- The schema's version: --office-init refuses a database holding another.
CREATE TABLE ovenlark.version (
    version integer PRIMARY KEY CHECK (version > 0)
);
INSERT INTO ovenlark.version VALUES (2);

CREATE TABLE ovenlark.shop (
    name text PRIMARY KEY CHECK (name <> '')
);

-- A till ships as the login role of its name (its `till` setting).
CREATE TABLE ovenlark.till (
    name text PRIMARY KEY CHECK (name <> ''),
    shop text NOT NULL REFERENCES ovenlark.shop
);

-- A chain of a till, named by its first row's chain. It runs on across the
-- files of the till (the journal and its archives) and starts again only
-- where a journal followed nothing. One whose first file continues a row
-- the office does not hold (a file moved aside by hand) starts at that
-- row's seq + 1 (fromseq), its first row following fromprev.
CREATE TABLE ovenlark.chain (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    till text NOT NULL REFERENCES ovenlark.till,
    first text NOT NULL UNIQUE CHECK (first ~ '^[0-9a-f]{64}$'),
    fromseq bigint NOT NULL DEFAULT 1 CHECK (fromseq >= 1),
    fromprev text NOT NULL DEFAULT repeat('0', 64) CHECK (fromprev ~ '^[0-9a-f]{64}$'),
    CHECK ((fromseq = 1) = (fromprev = repeat('0', 64))),
    UNIQUE (id, till),
    UNIQUE (id, fromseq, fromprev)
);

-- Each file of a chain that was shipped, by the seq of its first row and
-- its name, with the header its rows were written under; its first and
-- last seq come from its rows (the view files). A file renamed since (a
-- journal moved into an archive) has one row here per name it shipped
-- under, all with the same firstseq: its rows are those of all of them.
CREATE TABLE ovenlark.file (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    chainid bigint NOT NULL,
    till text NOT NULL,
    firstseq bigint NOT NULL CHECK (firstseq >= 1),
    name text NOT NULL CHECK (name <> ''),
    header text NOT NULL CHECK (header ~ '^time,run,[a-z,]*,seq,chain\n$'),
    shipped timestamptz NOT NULL DEFAULT now(),
    UNIQUE (chainid, firstseq, name),
    UNIQUE (id, chainid, till),
    FOREIGN KEY (chainid, till) REFERENCES ovenlark.chain (id, till)
);

-- The rows, each with the exact bytes that were hashed (body: from the row's
-- first byte up to and including the comma before its chain) and the
-- columns parsed from them. The body is the record; the parsed columns are
-- for other tools, empty where a field is.
CREATE TABLE ovenlark."row" (
    chainid bigint NOT NULL,
    seq bigint NOT NULL CHECK (seq >= 1),
    -- No pattern checks their form, which cost a quarter of a row's store:
    -- the link makes chain the hex of a SHA-256, and first and follows make
    -- prev_chain 64 zeros or a stored row's chain.
    chain text NOT NULL,
    prev_chain text NOT NULL,
    body bytea NOT NULL,
    till text NOT NULL,
    file bigint NOT NULL,
    -- The first row of a chain that continues a row the office does not
    -- hold: it follows the chain's fromprev instead of a stored row.
    opens boolean NOT NULL DEFAULT false,
    -- The row before; null for the first, which no row comes before.
    prevseq bigint GENERATED ALWAYS AS (CASE WHEN seq = 1 OR opens THEN NULL ELSE seq - 1 END) STORED,
    openseq bigint GENERATED ALWAYS AS (CASE WHEN opens THEN seq END) STORED,
    time timestamptz,
    day date,
    run text,
    event text,
    serial integer,
    name text,
    quantity integer,
    amount numeric(16, 2),
    payment text,
    card text,
    stock integer,
    note text,
    "order" integer,
    vat numeric(5, 2),
    z integer,
    net numeric(16, 2),
    netcash numeric(16, 2),
    netcard numeric(16, 2),
    voids integer,
    voidsum numeric(16, 2),
    float numeric(16, 2),
    expected numeric(16, 2),
    counted numeric(16, 2),
    difference numeric(16, 2),
    grandtotal numeric(16, 2),
    receipt integer,
    given numeric(16, 2),
    sales integer,
    taxes text,
    continues text,
    oldamount numeric(16, 2),
    oldvat numeric(5, 2),
    PRIMARY KEY (chainid, seq),
    -- An identical resend is skipped against this (ON CONFLICT ... DO NOTHING);
    -- a different row at a stored seq still breaks the key.
    UNIQUE (chainid, seq, chain),
    -- The link: SHA-256 of the previous row's chain, as its 64 hex
    -- characters, directly followed by the body.
    CONSTRAINT link CHECK (chain = encode(sha256(convert_to(prev_chain, 'UTF8') || body), 'hex')),
    -- The body ends with its own seq, as ",SEQ,".
    CONSTRAINT bodyseq CHECK (
        substring(body FROM octet_length(body) - length(seq::text) - 1) = convert_to(',' || seq || ',', 'UTF8')),
    -- Only the first row follows nothing.
    CONSTRAINT first CHECK ((seq = 1) = (prev_chain = repeat('0', 64))),
    -- The row before must be stored, with the chain this one follows: a gap
    -- or a fork is refused when the transaction commits.
    CONSTRAINT follows FOREIGN KEY (chainid, prevseq, prev_chain)
        REFERENCES ovenlark."row" (chainid, seq, chain) DEFERRABLE INITIALLY DEFERRED,
    -- A row that opens its chain stands at the chain's fromseq and follows
    -- its fromprev: only one row of a chain can.
    CONSTRAINT opening FOREIGN KEY (chainid, openseq, prev_chain)
        REFERENCES ovenlark.chain (id, fromseq, fromprev),
    -- Its file, of its chain and till; the file's own key makes the chain
    -- the till's (one check a row, not two).
    FOREIGN KEY (file, chainid, till) REFERENCES ovenlark.file (id, chainid, till)
);
-- Years of rows: the table would be partitioned by month on day (see the
-- README); one index serves the reports' day ranges meanwhile.
CREATE INDEX rowday ON ovenlark."row" (till, day);

-- The files with their first and last seq, from their rows (of each name
-- it shipped under), and the row before the first that the office does not
-- hold, when it continues one.
CREATE VIEW ovenlark.files AS
SELECT f.till, f.chainid, f.name, min(r.seq) AS firstseq, max(r.seq) AS lastseq, count(r.seq) AS rows, f.shipped,
       CASE WHEN c.fromseq = f.firstseq AND c.fromseq > 1 THEN (c.fromseq - 1) || ':' || c.fromprev END AS lacks
FROM ovenlark.file f JOIN ovenlark.chain c ON c.id = f.chainid LEFT JOIN ovenlark."row" r ON r.file = f.id
GROUP BY f.id, c.id;

-- The day per till: sales, voids and takings by payment.
CREATE VIEW ovenlark.day AS
SELECT till, day,
       count(*) FILTER (WHERE event = 'sale') AS sales,
       coalesce(sum(amount) FILTER (WHERE event IN ('sale', 'void')), 0) AS net,
       coalesce(sum(amount) FILTER (WHERE event IN ('sale', 'void') AND payment = 'cash'), 0) AS cash,
       coalesce(sum(amount) FILTER (WHERE event IN ('sale', 'void') AND payment = 'card'), 0) AS card,
       count(*) FILTER (WHERE event = 'void') AS voids,
       count(*) FILTER (WHERE event = 'close') AS closes
FROM ovenlark."row"
GROUP BY till, day;

-- Every close (Z) with its figures, as the till wrote them.
CREATE VIEW ovenlark.zhistory AS
SELECT till, z, time, day, net, netcash, netcard, voids, voidsum, float, expected, counted, difference,
       grandtotal, seq, chainid
FROM ovenlark."row"
WHERE event = 'close';

-- The gross takings per rate and day, with the tax within them.
CREATE VIEW ovenlark.taxperrate AS
SELECT till, day, vat, sum(amount) AS gross, round(sum(amount) * vat / (100 + vat), 2) AS tax
FROM ovenlark."row"
WHERE event IN ('sale', 'void') AND vat IS NOT NULL
GROUP BY till, day, vat;

-- The roles: tills insert and read their own rows; reports read all. No
-- UPDATE or DELETE is granted to anyone: only the owner may change a row.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'ovenlark_till') THEN
        CREATE ROLE ovenlark_till NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'ovenlark_report') THEN
        CREATE ROLE ovenlark_report NOLOGIN;
    END IF;
END
$$;
REVOKE ALL ON ALL TABLES IN SCHEMA ovenlark FROM PUBLIC;
GRANT USAGE ON SCHEMA ovenlark TO ovenlark_till, ovenlark_report;
GRANT SELECT, INSERT ON ovenlark.shop, ovenlark.till, ovenlark.chain, ovenlark.file, ovenlark."row"
    TO ovenlark_till;
GRANT SELECT ON ovenlark.version TO ovenlark_till;
GRANT SELECT ON ALL TABLES IN SCHEMA ovenlark TO ovenlark_report;

-- A till's login role is named as its till: it inserts and sees only its
-- own till's rows.
ALTER TABLE ovenlark.till ENABLE ROW LEVEL SECURITY;
ALTER TABLE ovenlark.chain ENABLE ROW LEVEL SECURITY;
ALTER TABLE ovenlark.file ENABLE ROW LEVEL SECURITY;
ALTER TABLE ovenlark."row" ENABLE ROW LEVEL SECURITY;
CREATE POLICY owntill ON ovenlark.till TO ovenlark_till USING (name = current_user) WITH CHECK (name = current_user);
CREATE POLICY owntill ON ovenlark.chain TO ovenlark_till USING (till = current_user) WITH CHECK (till = current_user);
CREATE POLICY owntill ON ovenlark.file TO ovenlark_till USING (till = current_user) WITH CHECK (till = current_user);
CREATE POLICY owntill ON ovenlark."row" TO ovenlark_till USING (till = current_user) WITH CHECK (till = current_user);
CREATE POLICY readall ON ovenlark.till TO ovenlark_report USING (true);
CREATE POLICY readall ON ovenlark.chain TO ovenlark_report USING (true);
CREATE POLICY readall ON ovenlark.file TO ovenlark_report USING (true);
CREATE POLICY readall ON ovenlark."row" TO ovenlark_report USING (true);
