// 32-bit x86: calls a display library function that takes two 32-bit arguments,
// whichever calling convention the library was built with. __cdecl leaves the
// arguments on the stack for the caller to remove; __stdcall removes them itself
// (ret 8). The stack pointer is kept in the frame pointer, which both conventions
// preserve, and restored from it after the call, so the caller's stack is right
// either way.
//
//   unsigned char VfdCallTwo(const void* function, uint32_t first, uint32_t second);
//
// VfdCallTwo itself is __cdecl. The result is the callee's AL. The call is made on a
// 16-byte aligned stack, as code built by GCC expects; code built for Windows
// expects only 4.

#if defined(_WIN32)
#define VFD_SYMBOL _VfdCallTwo  // Windows' C names carry a leading underscore
#else
#define VFD_SYMBOL VfdCallTwo
#endif

        .text
        .globl  VFD_SYMBOL
#if defined(__ELF__)
        .type   VFD_SYMBOL, @function
#endif
        .p2align 4
VFD_SYMBOL:
        pushl   %ebp
        movl    %esp, %ebp          // 4(%ebp): return address; 8: function; 12: first; 16: second
        andl    $-16, %esp
        subl    $8, %esp            // with the two arguments below: aligned at the call
        pushl   16(%ebp)
        pushl   12(%ebp)
        call    *8(%ebp)
        movl    %ebp, %esp          // whoever removed the arguments, they are gone now
        popl    %ebp
        ret
#if defined(__ELF__)
        .size   VFD_SYMBOL, . - VFD_SYMBOL
        .section .note.GNU-stack, "", @progbits
#endif
