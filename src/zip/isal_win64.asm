; Calls into ISA-L that keep xmm6-xmm15 for their caller, as the Windows x64
; calling convention requires of every function. ISA-L's own do not always:
; isal_deflate of 2.30 changes xmm8-xmm14 (its AVX-512 code, at least), where
; the compiled caller keeps values it relies on. See isal_calls.h.
default rel
section .text

%macro KEEPING_XMM 1
global zarvane_%1
extern %1
zarvane_%1:
    sub rsp, 200                ; 32 bytes of shadow space, 160 for xmm6-xmm15, 8 to align
    movdqu [rsp + 32], xmm6
    movdqu [rsp + 48], xmm7
    movdqu [rsp + 64], xmm8
    movdqu [rsp + 80], xmm9
    movdqu [rsp + 96], xmm10
    movdqu [rsp + 112], xmm11
    movdqu [rsp + 128], xmm12
    movdqu [rsp + 144], xmm13
    movdqu [rsp + 160], xmm14
    movdqu [rsp + 176], xmm15
    call %1                     ; rcx, rdx, r8, r9 pass through untouched
    movdqu xmm6, [rsp + 32]
    movdqu xmm7, [rsp + 48]
    movdqu xmm8, [rsp + 64]
    movdqu xmm9, [rsp + 80]
    movdqu xmm10, [rsp + 96]
    movdqu xmm11, [rsp + 112]
    movdqu xmm12, [rsp + 128]
    movdqu xmm13, [rsp + 144]
    movdqu xmm14, [rsp + 160]
    movdqu xmm15, [rsp + 176]
    add rsp, 200
    ret
%endmacro

KEEPING_XMM isal_deflate
KEEPING_XMM isal_inflate
KEEPING_XMM crc32_gzip_refl
