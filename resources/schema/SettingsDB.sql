-- Settings database: accounts and the one row of program settings.
-- AUTOINCREMENT: a deleted account's number is never handed out again, so its files
-- (Account<n>.mdb, DSN<n>.dsn) can never be mistaken for a new account's.
CREATE TABLE tblAccounts (
  SeqNumber   INTEGER PRIMARY KEY AUTOINCREMENT,
  AccountName VARCHAR(50) NOT NULL COLLATE NOCASE UNIQUE,
  Email       VARCHAR(100) COLLATE NOCASE,
  Pop3Server  VARCHAR(100),
  Login       VARCHAR(100),
  Password    VARCHAR(255),
  Secure      VARCHAR(10),
  Status      SMALLINT NOT NULL DEFAULT 1,
  -- The account's own POP3 port; Null: the port of tblSettings.
  Pop3Port    INTEGER,
  -- Null or 'Password': the password above; 'OAuth2': a token from OAuthProvider (a preset id of
  -- oauth-providers.json, or 'custom' described by the JSON in OAuthCustom).
  SignInMethod      TEXT,
  OAuthProvider     TEXT,
  OAuthCustom       TEXT,
  -- Protected like Password.
  OAuthRefreshToken TEXT,
  -- Who signed in last.
  OAuthUser         TEXT,
  -- 1 after the provider refused the refresh token; a sign-in clears it.
  NeedsSignIn       SMALLINT,
  -- 1: a scan archives a message that is no bounce but leaves it on the server.
  LeaveNonBounces SMALLINT NOT NULL DEFAULT 0
);

CREATE TABLE tblSettings (
  OutSMTP       SMALLINT,
  IncommingPOP3 SMALLINT,
  ServerTimeOut SMALLINT,
  MinTask       SMALLINT,
  Active        SMALLINT,
  CheckMail     SMALLINT,
  DisplayMail   SMALLINT,
  -- How long (days) and how much (megabytes of compressed text) of each account's archive of
  -- processed messages is kept; 0 is no limit.
  ArchiveDays      SMALLINT DEFAULT 90,
  ArchiveMegabytes SMALLINT DEFAULT 500,
  -- The rule that says which addresses to remove: this many hard bounces or complaints at any
  -- time, or this many soft, policy or unknown bounces within RemoveDays days; 0 switches a
  -- part off.
  RemoveHard      SMALLINT DEFAULT 1,
  RemoveComplaint SMALLINT DEFAULT 1,
  RemoveSoft      SMALLINT DEFAULT 5,
  RemoveDays      SMALLINT DEFAULT 30
);

-- Addresses ("info@example.org") and domains ("example.org", with their subdomains) the rule
-- never removes.
CREATE TABLE tblProtected (
  Entry VARCHAR(255) NOT NULL COLLATE NOCASE PRIMARY KEY
);

INSERT INTO tblSettings (OutSMTP, IncommingPOP3, ServerTimeOut, MinTask, Active, CheckMail, DisplayMail)
VALUES (25, 110, 30, 0, 0, 10, 1000);
