// Test fixture of the pages over the storage media: the menu fixture with the
// internal flash as the internal storage and the USB disk's folder made, the
// disk in use only once a test calls Disk().
#pragma once

#include "MenuFixture.h"
#include "Utility/ArbFileMng.h"
#include "Utility/StorageMedia.h"

#include <cstdio>
#include <filesystem>

#define MEDIA_DISK "/media/sdb1/"

class MediaFixture : public MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        std::filesystem::create_directories(HostPath(INTERNAL_FLASH_DIR));
        std::filesystem::create_directories(HostPath(MEDIA_DISK));
        std::snprintf(DIR_INTERNAL, sizeof DIR_INTERNAL, "%s", INTERNAL_FLASH_DIR);
    }
    void TearDown() override
    {
        DIR_EXTERNAL[0] = '\0';
        MenuFixture::TearDown();
    }
    // The disk's folder in use as if a disk were mounted there.
    void Disk()
    {
        std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "%s", MEDIA_DISK);
        MarkMounted("/media/sdb1");
    }
};
