// Firmware update packages: verification, safe extraction and installation.
//
// A package is a ".kpg" shell script or a ".bin" gzip tar archive holding the
// script "KRV5000B-frm/update.kpg". Beside it lies its detached Ed25519
// signature, the package's name plus ".sig" (64 bytes). The board trusts the
// public keys listed in UPDATE_KEYS_FILE (one hexadecimal key a line, "#"
// comments); a fresh board lists none and refuses every package. A package
// is checked against the keys from its file in pieces first; only a signed
// one is then copied, in pieces, into UPDATE_WORK_DIR, the signature checked
// again over the bytes copied and, for an archive, every member checked in
// the copy (regular files and folders only, no absolute path, no "..", every
// header read as GNU tar reads it, at most UPDATE_MAX_UNPACKED bytes
// unpacked) before anything is written to its place. Only that copy is
// extracted and run, so a medium changed after the check runs nothing.
// Memory stays a few pieces of 64 KiB whatever the package holds.
// tools/sign-update makes key pairs, installs a public key and signs.
//
// Runs on the UI thread under param_mutex; the PC-link transfer uses the
// same entry points from its transport thread without param_mutex (its
// packages are large and come from any peer). Each verification has a copy
// of its own, removed with its UpdatePackage; one installation at a time:
// the work folder and the extraction are guarded by a lock of their own.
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
    UpdatePackage() = default;
    UpdatePackage(const UpdatePackage&) = delete;
    UpdatePackage& operator=(const UpdatePackage&) = delete;
    ~UpdatePackage();  // removes the verified copy

    bool isArchive = false;
    std::string copy;  // the verified copy (in UPDATE_WORK_DIR); empty until verified
    std::string why;   // reason of a refusal
};

// Verifies the package at `fullname` (signature, size, archive members) and
// keeps its verified copy in pkg. False with pkg->why set when it is refused
// (nothing of it is kept). The signature is checked from the file in pieces
// first: only a package that carries a trusted signature is copied (and
// checked again in the copy).
bool VerifyUpdatePackage(const char* fullname, UpdatePackage* pkg);
// The Ed25519 check of crypto_sign_verify_detached over a message read in
// pieces: true when sig signs the len bytes that read(buf, n) yields (each
// call fills buf with the next n bytes, false on failure) under one of the
// trusted keys. Memory stays one piece whatever the message's size.
bool VerifyUpdateSignature(const uint8_t* sig, uint64_t len,
                           const std::function<bool(uint8_t* buf, size_t n)>& read, std::string* why);
// The same for the first len bytes of an open file, from its start.
bool VerifyUpdateSignatureFd(int fd, const uint8_t* sig, uint64_t len, std::string* why);
// Checks the members of the gzip tar archive of len bytes that read(buf, n)
// yields in pieces (as above), unpacked in pieces: false with *why set. Only
// regular files and folders pass, read exactly as GNU tar reads them, and
// at most UPDATE_MAX_UNPACKED bytes unpacked; *members (when given) gets
// their paths in archive order.
bool CheckUpdateArchive(uint64_t len, const std::function<bool(uint8_t* buf, size_t n)>& read, std::string* why,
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
