// Firmware update packages: verification, safe extraction and installation.
//
// A package is a ".kpg" shell script or a ".bin" gzip tar archive holding the
// script "KRV5000B-frm/update.kpg". Beside it lies its detached Ed25519
// signature, the package's name plus ".sig" (64 bytes). The board trusts the
// public keys listed in UPDATE_KEYS_FILE (one hexadecimal key a line, "#"
// comments); a fresh board lists none and refuses every package. A package
// is read into memory once, checked against the keys, and, for an archive,
// every member checked (regular files and folders only, no absolute path,
// no "..", every header read as GNU tar reads it) before anything is written; the
// verified bytes are then copied to UPDATE_WORK_DIR, and only that copy is
// extracted and run, so a medium changed after the check runs nothing.
// tools/sign-update makes key pairs, installs a public key and signs.
//
// Runs on the UI thread under param_mutex; the PC-link transfer uses the
// same entry points from its transport thread without param_mutex (its
// packages are large and come from any peer). One installation at a time:
// the work copy and its extraction are guarded by a lock of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#define UPDATE_KEYS_FILE "/AppData/UpdateKeys.pub"
#define UPDATE_SIG_EXT ".sig"
#define UPDATE_WORK_DIR "/MyTemp/update/"
// Where a package from the PC link is received.
#define UPDATE_RX_DIR "/MyTemp/"
#define UPDATE_SCRIPT "KRV5000B-frm/update.kpg"
// Largest package, and largest unpacked archive.
#define UPDATE_MAX_BYTES (64u << 20)
#define UPDATE_MAX_UNPACKED (192u << 20)

struct UpdatePackage {
    bool isArchive = false;
    std::vector<uint8_t> data;  // the verified bytes
    std::string why;            // reason of a refusal
};

// Reads and verifies the package at `fullname` (signature, size, archive
// members). False with pkg->why set when it is refused. The signature is
// checked from the file in pieces first: only a package that carries a
// trusted signature is read into memory (and checked again there).
bool VerifyUpdatePackage(const char* fullname, UpdatePackage* pkg);
// The Ed25519 check of crypto_sign_verify_detached over a message read in
// pieces: true when sig signs the len bytes that read(buf, n) yields (each
// call fills buf with the next n bytes, false on failure) under one of the
// trusted keys. Memory stays one piece whatever the message's size.
bool VerifyUpdateSignature(const uint8_t* sig, uint64_t len,
                           const std::function<bool(uint8_t* buf, size_t n)>& read, std::string* why);
// The same for the first len bytes of an open file, from its start.
bool VerifyUpdateSignatureFd(int fd, const uint8_t* sig, uint64_t len, std::string* why);
// Checks the members of a gzip tar archive in memory; false with *why set.
// Only regular files and folders pass, read exactly as GNU tar reads them;
// *members (when given) gets their paths in archive order.
bool CheckUpdateArchive(const std::vector<uint8_t>& gz, std::string* why,
                        std::vector<std::string>* members = nullptr);

// Installs a verified archive: extracts the verified copy, runs its script,
// reboots; 1 when the script was started, 0 when the archive is invalid (the
// extraction directory is removed).
int updateAppEixt(const char* fullname, const UpdatePackage& pkg);
// Runs a verified ".kpg" script from its verified copy; 1 when it ran.
int RunUpdateScript(const UpdatePackage& pkg);

// Directory part of a path up to its last '/' or '\\' after the first
// character, else "./"; returns 1.
int GetFileDir(const char* fullname, char* dir);
