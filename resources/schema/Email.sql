-- Export database template: one row per exported address.
CREATE TABLE tblEmailAddresses (
  Email VARCHAR(255)
);
