/*
 * Platform selection for the CMPI headers.
 *
 * Exactly one CMPI_PLATFORM_* macro describes the build target. When the
 * build does not name one, Linux with the GNU tool chain is assumed, which
 * is the only platform this tree targets.
 */
#ifndef CMPIPL_H
#define CMPIPL_H

#if !defined(CMPI_PLATFORM_LINUX_GENERIC_GNU) && \
    !defined(CMPI_PLATFORM_HPUX_ACC) && \
    !defined(CMPI_PLATFORM_AIX_RS_IBMCXX) && \
    !defined(CMPI_PLATFORM_SOLARIS_SPARC_GNU) && \
    !defined(CMPI_PLATFORM_SOLARIS_SPARC_CC) && \
    !defined(CMPI_PLATFORM_WIN32_IX86_MSVC) && \
    !defined(CMPI_PLATFORM_ZOS_ZSERIES_IBM) && \
    !defined(CMPI_PLATFORM_TRU64_ALPHA_DECCXX) && \
    !defined(CMPI_PLATFORM_OS400_ISERIES_IBM) && \
    !defined(CMPI_PLATFORM_DARWIN_PPC_GNU) && \
    !defined(CMPI_PLATFORM_VMS_ALPHA_DECCXX) && \
    !defined(CMPI_PLATFORM_VMS_IA64_DECCXX)
#  define CMPI_PLATFORM_LINUX_GENERIC_GNU 1
#endif

#if !defined(CMPI_PLATFORM_LINUX_GENERIC_GNU)
#  error "These CMPI headers only describe the Linux GNU platform"
#endif

#endif /* CMPIPL_H */
