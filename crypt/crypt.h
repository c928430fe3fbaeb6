// Traditional ZIP decryption, the password check and the password dialog.
#pragma once
#include "startup/sfx_state.h"

// The bytes of the encryption header before each encrypted entry's data.
enum { ENCRYPTION_HEADER_SIZE = 12 };

void InitKeys(const char* password);
void UpdateKeys(uint8_t c);
uint8_t DecryptByte();
BOOL VerifyEncryptionHeader(const uint8_t* header);
int CheckPassword();
void DecryptInput(uint8_t* start, WORD length);

// Password dialog.
uint8_t AskPassword(HWND owner);
BOOL CALLBACK PasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
