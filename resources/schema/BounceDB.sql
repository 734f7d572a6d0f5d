-- Account database template: the bounced addresses and the rolling log of one account.
CREATE TABLE tblAddresses (
  AccountName VARCHAR(50) COLLATE NOCASE,
  Email       VARCHAR(100) COLLATE NOCASE,
  Domain      VARCHAR(100),
  Rate        SMALLINT NOT NULL DEFAULT 1,
  -- What the latest bounce said: hard, soft, policy, complaint or unknown; its status code
  -- (5.1.1) and reason; the times of the first and the latest bounce (yyyy-MM-dd HH:mm:ss).
  BounceClass    VARCHAR(10),
  LastStatus     VARCHAR(10),
  LastDiagnostic VARCHAR(200),
  FirstBounced   VARCHAR(19),
  LastBounced    VARCHAR(19),
  -- Bounces counted per class; Rate counts them all.
  HardCount      INTEGER NOT NULL DEFAULT 0,
  SoftCount      INTEGER NOT NULL DEFAULT 0,
  PolicyCount    INTEGER NOT NULL DEFAULT 0,
  ComplaintCount INTEGER NOT NULL DEFAULT 0,
  UnknownCount   INTEGER NOT NULL DEFAULT 0
);
-- One row per account and address; the lookup of every stored bounce uses it.
CREATE UNIQUE INDEX idxAddressesAccountEmail ON tblAddresses (AccountName, Email);
-- Serves that lookup when the account name holds letters outside ASCII, which NOCASE does not
-- fold, so the name is matched by a pattern instead of by equality.
CREATE INDEX idxAddressesEmail ON tblAddresses (Email);
CREATE INDEX idxAddressesRate ON tblAddresses (Rate);
-- The address list's orders, each walked forwards or backwards, ties by Email.
CREATE INDEX idxAddressesAccountRate ON tblAddresses (AccountName, Rate, Email);
CREATE INDEX idxAddressesAccountClass ON tblAddresses (AccountName, BounceClass, Email);
CREATE INDEX idxAddressesAccountStatus ON tblAddresses (AccountName, LastStatus, Email);

CREATE TABLE tblLogFile (
  SeqNumber SMALLINT,
  LogLine   TEXT,
  Colour    VARCHAR(10)
);
-- Not unique: the roll-over renumbers rows in place.
CREATE INDEX idxLogFileSeqNumber ON tblLogFile (SeqNumber);

-- Messages whose addresses are counted but which may still be on the server: the log-out that
-- deletes them can be lost, and a message found again must not count twice. One row a message.
-- MessageId: "uidl:" and a digest of the server's UIDL, or "sha256:" and the digest of the
-- message where the server has none; ListedSize: octets as LIST gave them (Null: unknown);
-- Digest: SHA-256 (hex) of the message as received. A server may give a later message the id
-- of an earlier one: a record stands for a message only when all of these agree.
-- Session: the scan that marked the message for deletion (0: none), whose confirmed log-out
-- drops the record. A scan drops the records of messages the server no longer lists.
CREATE TABLE tblCountedMessages (
  Id         INTEGER PRIMARY KEY,
  MessageId  VARCHAR(100) NOT NULL,
  ListedSize INTEGER,
  Digest     VARCHAR(64),
  Session    INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idxCountedMessagesSession ON tblCountedMessages (Session);

-- Every message a check processed, compressed (zstd), with what the check made of it, kept for
-- the evidence behind an address; the migration on open adds these tables to older databases.
-- Received: yyyy-MM-dd HH:mm:ss; ServerId, ListedSize and Digest: as in tblCountedMessages
-- (Null in rows archived before they were kept); Size: bytes as the server sent them; Outcome: bounce, reply, complaint, report or unrecognised; BounceClass, Status and
-- Diagnostic: of its first address; Truncated: only headers and recognised parts were kept (a
-- message over vandrel.ini's [Archive] MaxMessageBytes); StoredBytes: length of Message.
CREATE TABLE tblArchive (
  Id          INTEGER PRIMARY KEY AUTOINCREMENT,
  Received    VARCHAR(19) NOT NULL,
  ServerId    VARCHAR(100),
  Size        INTEGER NOT NULL DEFAULT 0,
  ListedSize  INTEGER,
  Digest      VARCHAR(64),
  Outcome     VARCHAR(12) NOT NULL,
  BounceClass VARCHAR(10),
  Status      VARCHAR(10),
  Diagnostic  VARCHAR(200),
  Truncated   SMALLINT NOT NULL DEFAULT 0,
  StoredBytes INTEGER NOT NULL DEFAULT 0,
  Message     BLOB
);
CREATE INDEX idxArchiveReceivedSize ON tblArchive (Received, Id, StoredBytes);
CREATE INDEX idxArchiveOutcome ON tblArchive (Outcome, Received);
-- A scan finds the messages it archived before by the server's ids.
CREATE INDEX idxArchiveServerId ON tblArchive (ServerId);
-- The addresses each archived message produced. Without a rowid, its inserts leave
-- last_insert_rowid() at the message's row; the key finds the bounces of an address.
CREATE TABLE tblArchiveAddresses (
  Email       VARCHAR(100) NOT NULL COLLATE NOCASE,
  ArchiveId   INTEGER NOT NULL,
  BounceClass VARCHAR(10),
  Status      VARCHAR(10),
  Diagnostic  VARCHAR(200),
  PRIMARY KEY (Email, ArchiveId)
) WITHOUT ROWID;
CREATE INDEX idxArchiveAddressesMessage ON tblArchiveAddresses (ArchiveId);

-- Every counted bounce of an address, with when it happened (the reporting message's Date, else
-- when it was counted) and its class: what the rule that says which addresses to remove reads.
-- Written with the address's row, whether the archive is on or off; "Keep this address" deletes
-- an address's rows, and they go with the address.
CREATE TABLE tblBounces (
  AccountName VARCHAR(50) COLLATE NOCASE,
  Email       VARCHAR(100) NOT NULL COLLATE NOCASE,
  Bounced     VARCHAR(19) NOT NULL,
  BounceClass VARCHAR(10) NOT NULL,
  Status      VARCHAR(10),
  Diagnostic  VARCHAR(200)
);
-- Holds all the rule counts, address by address.
CREATE INDEX idxBouncesAddress ON tblBounces (AccountName, Email, BounceClass, Bounced);
CREATE TRIGGER trgAddressesBounces AFTER DELETE ON tblAddresses BEGIN
  DELETE FROM tblBounces WHERE AccountName = old.AccountName AND Email = old.Email;
END;
