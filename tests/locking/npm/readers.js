// Two independent readers from the npm registry, for the tests (installed by
// scripts/deps.sh with `npm ci` here):
//   node readers.js officecrypto PASSWORD WRONG PLAIN LOCKED
//     officecrypto-tool decrypts LOCKED with PASSWORD into the bytes of PLAIN
//     (the same workbook saved without a password) and refuses WRONG;
//   node readers.js xlsx-populate PASSWORD WRONG PLAIN LOCKED
//     xlsx-populate opens PLAIN (it refuses some workbooks for their content,
//     which would tell nothing about the encryption), then LOCKED with PASSWORD,
//     finding the same sheets and first cell, and refuses WRONG.
// Exit status 0 when all holds, 1 with the reason on stderr otherwise.
'use strict';
const fs = require('fs');

async function refused(open) {
  try {
    await open();
  } catch (error) {
    return true;
  }
  return false;
}

async function officecrypto(password, wrong, plain, locked) {
  const officeCrypto = require('officecrypto-tool');
  if (!officeCrypto.isEncrypted(locked)) throw new Error('officecrypto-tool: not encrypted');
  const decrypted = await officeCrypto.decrypt(locked, {password});
  if (!Buffer.from(decrypted).equals(plain)) throw new Error('officecrypto-tool: the decrypted package differs');
  if (!(await refused(() => officeCrypto.decrypt(locked, {password: wrong})))) {
    throw new Error('officecrypto-tool: a wrong password was taken');
  }
}

function summary(workbook) {
  const sheets = workbook.sheets();
  return JSON.stringify({sheets: sheets.map((sheet) => sheet.name()), a1: sheets[0].cell('A1').value()});
}

async function xlsxPopulate(password, wrong, plain, locked) {
  const XlsxPopulate = require('xlsx-populate');
  let expected;
  try {
    expected = summary(await XlsxPopulate.fromDataAsync(plain));
  } catch (error) {
    throw new Error('xlsx-populate does not open the workbook without a password: ' + error.message);
  }
  const opened = summary(await XlsxPopulate.fromDataAsync(locked, {password}));
  if (opened !== expected) throw new Error('xlsx-populate: ' + opened + ', not ' + expected);
  if (!(await refused(() => XlsxPopulate.fromDataAsync(locked, {password: wrong})))) {
    throw new Error('xlsx-populate: a wrong password was taken');
  }
}

async function main() {
  const [reader, password, wrong, plainPath, lockedPath] = process.argv.slice(2);
  const readers = {'officecrypto': officecrypto, 'xlsx-populate': xlsxPopulate};
  if (!readers[reader] || lockedPath === undefined) {
    throw new Error('usage: readers.js officecrypto|xlsx-populate PASSWORD WRONG PLAIN LOCKED');
  }
  await readers[reader](password, wrong, fs.readFileSync(plainPath), fs.readFileSync(lockedPath));
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
