-- Account database template: the bounced addresses and the rolling log of one account.
CREATE TABLE tblAddresses (
  AccountName VARCHAR(50) COLLATE NOCASE,
  Email       VARCHAR(100) COLLATE NOCASE,
  Domain      VARCHAR(100),
  Rate        SMALLINT NOT NULL DEFAULT 1
);
-- One row per account and address; the lookup of every stored bounce uses it.
CREATE UNIQUE INDEX idxAddressesAccountEmail ON tblAddresses (AccountName, Email);
-- Serves that lookup when the account name holds letters outside ASCII, which NOCASE does not
-- fold, so the name is matched by a pattern instead of by equality.
CREATE INDEX idxAddressesEmail ON tblAddresses (Email);
CREATE INDEX idxAddressesRate ON tblAddresses (Rate);

CREATE TABLE tblLogFile (
  SeqNumber SMALLINT,
  LogLine   TEXT,
  Colour    VARCHAR(10)
);
-- Not unique: the roll-over renumbers rows in place.
CREATE INDEX idxLogFileSeqNumber ON tblLogFile (SeqNumber);
